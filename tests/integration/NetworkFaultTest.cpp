// A broken network between the monitor and the broker: the real engine against the simulator
// through a proxy that delays, drips, stalls, resets, closes or goes silent, and a broker that is
// killed and comes back. Each test states what "nothing lost" means for its fault and asserts
// it against what the pages showed before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EngineFixture.h"
#include "FaultProxy.h"
#include "support/PresentedText.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::FaultProxy;
using test::Snapshot;
using Fault = FaultProxy::Fault;
using Kind = FaultProxy::Kind;
using Role = FaultProxy::Role;
using Stream = FaultProxy::Stream;

constexpr auto kFaultReplyLimit = 500ms;

class NetworkFaultTest : public test::EngineFixture {
  protected:
    // The monitor talks to the broker through the fault proxy, or straight to it without one.
    void Start(std::chrono::milliseconds replyLimit = kFaultReplyLimit, bool throughProxy = true,
               bool wallClock = false) {
        StartBroker({}, wallClock);
        if (throughProxy) {
            faults_ = &AddProxy<FaultProxy>();
        }
        StartEngine(replyLimit);
    }

    // It may fail, but it ends.
    void Refresh() { EngineFixture::Refresh(kHangBound); }

    void ExpectEverythingAsBefore() {
        EXPECT_TRUE(engine_->IsConnected());
        EXPECT_EQ(host_.LastArea(), PageArea::Pages);
        Snapshot now = TakeRows();
        EXPECT_EQ(now.clients, before_.clients);
        EXPECT_EQ(now.periodic, before_.periodic);
        EXPECT_EQ(now.async, before_.async);
        EXPECT_TRUE(host_.Boxes().empty());
    }

    ::testing::AssertionResult WaitForTexts(const std::vector<std::string>& expected) {
        if (Eventually([&] { return DebugTexts() == expected; }, 20s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << Describe();
    }

    // What the monitor shows and what the broker holds, for a failure's message.
    std::string Describe() {
        std::string text = "debug rows:";
        for (const auto& row : DebugTexts()) {
            text += " [" + row + "]";
        }
        text += "; session " + std::to_string(engine_->ClientId()) + ", cycles " +
                std::to_string(engine_->RefreshCycles()) + "; broker sessions:";
        for (const auto& s : broker_->Status().sessions) {
            text += " " + std::to_string(s.clientId) + "(notify " +
                    std::to_string(s.notificationConnections) + ", sent " +
                    std::to_string(s.debugMessagesSent) + (s.ending ? ", ending" : "") + ")";
        }
        return text;
    }
    void Push(const char16_t* text) { broker_->PushDebugMessage({u"importer", 7, 1, text}); }

    FaultProxy* faults_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Faults on the main connection. Nothing lost: a fault the exchange can ride out (latency, a
// drip inside the time limit) leaves every row as before in the same session; any other ends
// its exchange within the reply time limit, shows no box, and the next refresh reconnects and
// shows every client, periodic and asynchronous process exactly as before.

struct MainFault {
    const char* name;
    Fault (*make)();
    std::chrono::milliseconds replyLimit;
    bool atLogon;   // fires at the logon of a new session rather than in a refresh
    bool survives;  // the exchange still succeeds
};

void PrintTo(const MainFault& fault, std::ostream* out) {
    *out << fault.name;
}

const MainFault kMainFaults[] = {
    {"LatencyOnEveryPacket",
     [] {
         return Fault{Kind::Latency, 10ms, 0, {}};
     },
     kFaultReplyLimit, false, true},
    {"DripInsideTheTimeLimit",
     [] {
         return Fault{Kind::Drip, 100ms, 10, FaultProxy::ReplyTo(3, 0)};
     },
     3000ms, false, true},
    {"OneBytePerSecondOnThePeriodicList",
     [] {
         return Fault{Kind::Drip, 1000ms, 4, FaultProxy::ReplyTo(7, 99)};
     },
     kFaultReplyLimit, false, false},
    {"StallAfterTheHeaderOfAPeriodicInfo",
     [] {
         return Fault{Kind::StallAfterHeader, 0ms, 0, FaultProxy::ReplyTo(7, 89)};
     },
     kFaultReplyLimit, false, false},
    {"StallAfterTheHeaderOfTheWelcome",
     [] {
         return Fault{Kind::StallAfterHeader, 0ms, 0, FaultProxy::Only(Role::Welcome)};
     },
     kFaultReplyLimit, true, false},
    {"ResetMidClientList",
     [] {
         return Fault{Kind::ResetMidFrame, 0ms, 0, FaultProxy::ReplyTo(3, 0)};
     },
     kFaultReplyLimit, false, false},
    {"ResetMidAsyncState",
     [] {
         return Fault{Kind::ResetMidFrame, 0ms, 0, FaultProxy::ReplyTo(7, 137)};
     },
     kFaultReplyLimit, false, false},
    {"ResetMidWelcome",
     [] {
         return Fault{Kind::ResetMidFrame, 0ms, 0, FaultProxy::Only(Role::Welcome)};
     },
     kFaultReplyLimit, true, false},
    {"CloseHalfWayThroughThePeriodicList",
     [] {
         return Fault{Kind::CloseMidFrame, 0ms, 0, FaultProxy::ReplyTo(7, 99)};
     },
     kFaultReplyLimit, false, false},
    {"HalfOpenBeforeTheClientListRequest",
     [] {
         return Fault{Kind::HalfOpen, 0ms, 0, {}};
     },
     kFaultReplyLimit, false, false},
    {"HalfOpenOnTheClientListReply",
     [] {
         return Fault{Kind::HalfOpen, 0ms, 0, FaultProxy::ReplyTo(3, 0)};
     },
     kFaultReplyLimit, false, false},
    {"HalfOpenOnThePeriodicListReply",
     [] {
         return Fault{Kind::HalfOpen, 0ms, 0, FaultProxy::ReplyTo(7, 99)};
     },
     kFaultReplyLimit, false, false},
    {"HalfOpenOnTheAsyncIdListReply",
     [] {
         return Fault{Kind::HalfOpen, 0ms, 0, FaultProxy::ReplyTo(7, 144)};
     },
     kFaultReplyLimit, false, false},
};

class MainConnectionFaultTest : public NetworkFaultTest,
                                public ::testing::WithParamInterface<MainFault> {};

TEST_P(MainConnectionFaultTest, EndsInTheTimeLimitAndTheNextRefreshHasEverything) {
    const MainFault& c = GetParam();
    Start(c.replyLimit);
    const std::int32_t session = engine_->ClientId();
    faults_->Arm(Stream::Main, c.make());
    if (c.atLogon) {
        auto begin = std::chrono::steady_clock::now();
        engine_->ConnectSession(true);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kHangBound) << "the logon hangs";
    } else {
        Refresh();
    }
    EXPECT_GE(faults_->Fired(Stream::Main), 1);
    faults_->Disarm(Stream::Main);
    EXPECT_TRUE(host_.Boxes().empty());
    EXPECT_FALSE(host_.QuitPosted());
    if (c.survives) {
        EXPECT_EQ(engine_->ClientId(), session);
        ExpectEverythingAsBefore();
        return;
    }
    if (c.atLogon) {
        // A logon that never completes is an unreachable broker.
        EXPECT_FALSE(engine_->IsConnected());
        EXPECT_EQ(host_.LastArea(), PageArea::NoConnection);
    }

    Refresh();
    EXPECT_NE(engine_->ClientId(), session);
    ExpectEverythingAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Faults, MainConnectionFaultTest, ::testing::ValuesIn(kMainFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The client list breaks on the wire and the reconnect that follows succeeds: until the next
// cycle the list is empty, and the title counts what the list shows, not the rows it had.
TEST_F(NetworkFaultTest, AFailedClientListLeavesNoOldCountInTheTitle) {
    Start();
    const std::string before = host_.LastTitle();
    ASSERT_EQ(before.find(" - 0 client(s) - "), std::string::npos) << before;
    faults_->Arm(Stream::Main, {Kind::ResetMidFrame, 0ms, 0, FaultProxy::ReplyTo(3, 0)});
    Refresh();
    // The follow-up cycle comes a second later; hold it off the rows while they are read.
    std::lock_guard<std::mutex> ui(host_.UiMutex());
    EXPECT_GE(faults_->Fired(Stream::Main), 1);
    EXPECT_TRUE(engine_->IsConnected());
    EXPECT_EQ(engine_->Clients().RowCount(), 0);
    EXPECT_NE(host_.LastTitle().find(" - 0 client(s) - Monitoring "), std::string::npos)
        << host_.LastTitle();
}

// Replies that stall past the time limit break the main connection, and with it the session:
// the front ends hear that it is lost before the new logon, which may take the whole time limit
// again, has ended.
TEST_F(NetworkFaultTest, AStalledRefreshSaysTheSessionIsLostBeforeLoggingOnAgain) {
    Start();
    ASSERT_EQ(host_.ConnectionStatuses().back().state, SessionState::LoggedOn);
    const std::size_t before = host_.ConnectionStatuses().size();
    broker_->SetReplyLatency(static_cast<int>(kFaultReplyLimit.count()) * 3);
    Refresh();
    broker_->SetReplyLatency(0);
    const std::vector<SessionStateChanged> statuses = host_.ConnectionStatuses();
    ASSERT_GT(statuses.size(), before);
    EXPECT_EQ(statuses[before].state, SessionState::Connecting);
    EXPECT_FALSE(statuses[before].since.has_value());
}

// ---------------------------------------------------------------------------------------------
// Faults on the notification connection. Nothing lost: a fault it can ride out delivers every
// message whole and in order. Any other ends or silences only that connection: the messages
// already shown stay, the main connection goes on refreshing the same session with every row
// as before, and messages flow again once a connection that ended is opened again for the same
// session (one that falls silent, at the next logon). Messages the broker sent into the
// broken connection never reached the monitor and cannot be shown.

struct NotificationFault {
    const char* name;
    Fault (*make)();  // none: the broker drops the connection itself
    bool flows;       // messages still arrive on the same connection
    bool ends;        // the connection ends (rather than falls silent)
};

void PrintTo(const NotificationFault& fault, std::ostream* out) {
    *out << fault.name;
}

const NotificationFault kNotificationFaults[] = {
    {"Latency",
     [] {
         return Fault{Kind::Latency, 20ms, 0, {}};
     },
     true, false},
    {"Drip",
     [] {
         return Fault{Kind::Drip, 20ms, 30, {}};
     },
     true, false},
    {"StallAfterTheHeader",
     [] {
         return Fault{Kind::StallAfterHeader, 0ms, 0, {}};
     },
     false, false},
    {"ResetMidFrame",
     [] {
         return Fault{Kind::ResetMidFrame, 0ms, 0, {}};
     },
     false, true},
    {"CloseHalfWay",
     [] {
         return Fault{Kind::CloseMidFrame, 0ms, 0, {}};
     },
     false, true},
    {"HalfOpen",
     [] {
         return Fault{Kind::HalfOpen, 0ms, 0, {}};
     },
     false, false},
    {"DroppedByTheBroker", nullptr, false, true},
};

class NotificationFaultTest : public NetworkFaultTest,
                              public ::testing::WithParamInterface<NotificationFault> {};

TEST_P(NotificationFaultTest, MessagesShownStayAndFlowAgainAfterTheNextLogon) {
    const NotificationFault& c = GetParam();
    Start();
    ASSERT_TRUE(WaitForNotifications());
    Push(u"before");
    ASSERT_TRUE(WaitForTexts({"before"}));
    const std::int32_t session = engine_->ClientId();
    const int cycles = engine_->RefreshCycles();

    if (c.make == nullptr) {
        ASSERT_TRUE(broker_->DropNotificationConnections(session));
    } else {
        faults_->Arm(Stream::Notification, c.make());
    }
    Push(u"one");
    Push(u"two");
    if (c.flows) {
        EXPECT_TRUE(WaitForTexts({"before", "one", "two"}));
        faults_->Disarm(Stream::Notification);
        EXPECT_EQ(engine_->ClientId(), session);
        return;
    }
    if (c.make != nullptr) {
        ASSERT_TRUE(Eventually([&] { return faults_->Fired(Stream::Notification) == 1; }));
    }
    std::vector<std::string> shown = {"before"};
    if (c.ends) {
        // The main connection is checked at once, and the session is still there: the
        // notification connection opens again for it, without waiting for another logon.
        ASSERT_TRUE(Eventually(
            [&] { return engine_->RefreshCycles() > cycles && !engine_->IsRetrieving(); }));
        EXPECT_EQ(engine_->ClientId(), session);
        ASSERT_TRUE(WaitForNotifications()) << Describe();
        Push(u"again");
        shown.push_back("again");
        EXPECT_TRUE(WaitForTexts(shown));
    }

    Refresh();
    EXPECT_EQ(engine_->ClientId(), session);
    ExpectEverythingAsBefore();
    EXPECT_EQ(DebugTexts(), shown);

    engine_->ConnectSession(true);
    ASSERT_TRUE(WaitForNotifications());
    Push(u"after");
    shown.push_back("after");
    EXPECT_TRUE(WaitForTexts(shown));
    Refresh();
    ExpectEverythingAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Faults, NotificationFaultTest, ::testing::ValuesIn(kNotificationFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The broker killed in the middle of a frame and started again on its port. The proxy cuts both
// sides of the connection half-way through the frame, as the broker's death would, and the
// broker stops. Nothing lost: while it is down the monitor shows the no-connection state without
// a box and the debug rows it had stay; once it is back, the next refresh shows every client,
// periodic and asynchronous process as before, and debug messages flow again.

struct Kill {
    const char* name;
    Stream stream;
    FaultProxy::Match (*when)();
};

void PrintTo(const Kill& kill, std::ostream* out) {
    *out << kill.name;
}

const Kill kKills[] = {
    {"MidClientListBody", Stream::Main, [] { return FaultProxy::ReplyTo(3, 0); }},
    {"MidRefreshAtAnAsyncState", Stream::Main, [] { return FaultProxy::ReplyTo(7, 137); }},
    {"MidNotification", Stream::Notification, [] { return FaultProxy::Only(Role::Notification); }},
};

class BrokerKillTest : public NetworkFaultTest, public ::testing::WithParamInterface<Kill> {
  protected:
    // The broker is down: a refresh finds no broker, and says so.
    void ExpectNoConnection() {
        Refresh();
        EXPECT_FALSE(engine_->IsConnected());
        EXPECT_EQ(host_.LastArea(), PageArea::NoConnection);
        EXPECT_TRUE(host_.Boxes().empty());
        EXPECT_FALSE(host_.QuitPosted());
        EXPECT_EQ(DebugTexts(), std::vector<std::string>{"before"});
    }

    void ExpectBackAfterRestart() {
        StartBroker();
        Refresh();
        ExpectEverythingAsBefore();
        EXPECT_NE(host_.LastTitle().find(" - " + std::to_string(host_.OnUi([&] {
                                             return engine_->Clients().RowCount();
                                         })) +
                                         " client(s) - Monitoring "),
                  std::string::npos);
        ASSERT_TRUE(WaitForNotifications());
        Push(u"after");
        EXPECT_TRUE(WaitForTexts({"before", "after"}));
    }
};

TEST_P(BrokerKillTest, NoConnectionWhileDownAndEverythingAfterTheRestart) {
    const Kill& c = GetParam();
    Start();
    ASSERT_TRUE(WaitForNotifications());
    Push(u"before");
    ASSERT_TRUE(WaitForTexts({"before"}));
    faults_->Arm(c.stream, {Kind::CloseMidFrame, 0ms, 0, c.when()});
    if (c.stream == Stream::Main) {
        Refresh();
    } else {
        Push(u"cut");
    }
    ASSERT_TRUE(Eventually([&] { return faults_->Fired(c.stream) == 1; }));
    const int clients = host_.OnUi([&] { return engine_->Clients().RowCount(); });
    broker_->Stop();
    if (c.stream == Stream::Notification) {
        // The main connection died between two refreshes: the next one finds it dead and the
        // broker gone, and keeps the lists it sent last to be read while it is down.
        Refresh();
        EXPECT_GT(clients, 0);
        EXPECT_EQ(host_.OnUi([&] { return engine_->Clients().RowCount(); }), clients);
        EXPECT_TRUE(host_.Boxes().empty());
    }

    ExpectNoConnection();
    ExpectBackAfterRestart();
}

INSTANTIATE_TEST_SUITE_P(Kills, BrokerKillTest, ::testing::ValuesIn(kKills),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulator itself stops while a slow refresh waits for its replies. Nothing lost: as above.
TEST_F(BrokerKillTest, StopDuringARefresh) {
    Start();
    ASSERT_TRUE(WaitForNotifications());
    Push(u"before");
    ASSERT_TRUE(WaitForTexts({"before"}));
    broker_->SetReplyLatency(100);
    const std::uint64_t served = broker_->Status().requestsServed;
    std::thread refresher([&] { Refresh(); });
    ASSERT_TRUE(broker_->WaitFor(
        [served](const SimulatorStatus& s) { return s.requestsServed >= served + 3; }, 20s));
    broker_->Stop();
    refresher.join();

    ExpectNoConnection();
    ExpectBackAfterRestart();
}

// A host that takes connections on the dead broker's port and closes each after its greeting,
// as a half-started broker or a load balancer in front of a dead one would. It keeps the
// greetings it read.
class GreetingRecorder {
  public:
    explicit GreetingRecorder(std::uint16_t port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ =
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0;
        thread_ = std::thread([this] { Loop(); });
    }
    ~GreetingRecorder() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    bool Listening() const { return listening_; }
    std::vector<std::int32_t> Greetings() {
        std::lock_guard<std::mutex> lock(mutex_);
        return greetings_;
    }

  private:
    void Loop() {
        while (!stop_ && listening_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            std::uint8_t bytes[4];
            std::size_t got = 0;
            pollfd q{peer, POLLIN, 0};
            while (got<sizeof bytes&& ::poll(&q, 1, 2000)> 0) {
                const ssize_t n = ::recv(peer, bytes + got, sizeof bytes - got, 0);
                if (n <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            if (got == sizeof bytes) {
                std::lock_guard<std::mutex> lock(mutex_);
                greetings_.push_back(static_cast<std::int32_t>(
                    bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24));
            }
            ::close(peer);
        }
    }

    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::int32_t> greetings_;
    std::thread thread_;
};

// A broker restarted on its port may give the dead session's id to another session: a reconnect
// that never logged on must not open a notification connection with that id.
TEST_F(BrokerKillTest, AReconnectWithoutALogonGreetsWithNoOldSessionId) {
    Start(kFaultReplyLimit, /*throughProxy=*/false);
    ASSERT_TRUE(WaitForNotifications());
    const std::int32_t dead = engine_->ClientId();
    broker_->Stop();
    GreetingRecorder recorder(brokerPort_);
    ASSERT_TRUE(recorder.Listening());

    Refresh();
    EXPECT_FALSE(engine_->IsConnected());
    // The refresh tried the main connection; a notification connection would follow at once.
    ASSERT_TRUE(Eventually([&] { return !recorder.Greetings().empty(); }));
    std::this_thread::sleep_for(300ms);
    for (const std::int32_t greeting : recorder.Greetings()) {
        EXPECT_EQ(greeting, -1) << "a notification connection greeted with session " << dead;
    }
}

// ---------------------------------------------------------------------------------------------
// A debug message flood: 100,000 messages a second for ten seconds, the debug page shown, the UI
// thread draining as the window's does. Nothing lost: the rows never pass MaxMessages and the
// queue between the threads never passes its bound, memory stays bounded, the UI thread answers
// all along, the main connection goes on refreshing with every row, and the messages sent last
// are the last rows shown, in the order sent. Messages beyond the bounds are dropped by design,
// oldest first, so what is shown is always the newest.

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// The sequence number the simulator writes into most of its messages, or -1.
long SequenceNumber(const std::string& text) {
    for (const char* marker : {"Transaction ", "entries=", "message "}) {
        std::size_t at = text.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        at += std::string(marker).size();
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end > at) {
            return std::stol(text.substr(at, end - at));
        }
    }
    return -1;
}

TEST_F(NetworkFaultTest, DebugFloodStaysBoundedAndShowsTheLastMessagesInOrder) {
    // The sanitizers slow every thread several times over, and the machine has two cores.
#if defined(__SANITIZE_ADDRESS__)
    // Freed memory also waits in the sanitizer's quarantine (256 MB) before it is used again.
    constexpr long kGrowthBoundKb = 600L * 1024L;
    constexpr auto kRoundTripBound = 10s;
#elif defined(__SANITIZE_THREAD__)
    constexpr long kGrowthBoundKb = 1000L * 1024L;
    constexpr auto kRoundTripBound = 10s;
#else
    constexpr long kGrowthBoundKb = 200L * 1024L;
    constexpr auto kRoundTripBound = 2s;
#endif
    // Straight to the broker: the proxy would be the bottleneck, not the monitor. The broker
    // answers requests between the batches of its flood: the default reply time limit.
    Start(30s, false, true);
    ASSERT_TRUE(WaitForNotifications());
    const int maxMessages = engine_->Settings().MaxMessages;
    ASSERT_GT(maxMessages, 0);
    const long rssBefore = StatusKilobytes("VmRSS");
    const long peakBefore = StatusKilobytes("VmHWM");

    std::atomic<bool> done{false};
    std::atomic<int> mostRows{0};
    std::thread ui([&] {
        while (!done) {
            host_.WaitForNudge(20ms);
            {
                std::lock_guard<std::mutex> lock(host_.UiMutex());
                engine_->DrainDebugMessages();
                mostRows = std::max(mostRows.load(), engine_->Debug().RowCount());
            }
            // A window's event loop lets other work in between two drains.
            std::this_thread::sleep_for(1ms);
        }
    });

    broker_->SetDebugRate(100000);
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::size_t mostQueued = 0;
    std::chrono::steady_clock::duration slowestRoundTrip{};
    // The main connection goes on refreshing: a cycle half-way through the flood. Its replies
    // wait behind the broker's own flood, so it may end after it.
    std::atomic<bool> refreshed{false};
    std::thread refresher;
    while (std::chrono::steady_clock::now() < end) {
        mostQueued = std::max(mostQueued, engine_->Debug().QueuedCount());
        auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(host_.RunOnUi([] {}));
        slowestRoundTrip = std::max(slowestRoundTrip, std::chrono::steady_clock::now() - begin);
        if (!refresher.joinable() && std::chrono::steady_clock::now() > end - 5s) {
            refresher = std::thread([&] {
                engine_->RefreshAll();
                std::lock_guard<std::mutex> lock(host_.UiMutex());
                refreshed = engine_->IsConnected() && engine_->Clients().RowCount() > 0 &&
                            engine_->Periodic().RowCount() > 0 && engine_->Async().RowCount() > 0;
            });
        }
        std::this_thread::sleep_for(20ms);
    }
    broker_->SetDebugRate(0);
    if (refresher.joinable()) {
        refresher.join();
    }
    const SimulatorStatus status = broker_->Status();
    ASSERT_TRUE(broker_->WaitFor(
        [&](const SimulatorStatus& s) {
            for (const auto& session : s.sessions) {
                if (session.clientId == engine_->ClientId()) {
                    return session.debugBytesQueued == 0;
                }
            }
            return false;
        },
        30s));
    const std::vector<std::u16string> last = {u"last one", u"last two", u"last three"};
    for (const auto& text : last) {
        broker_->PushDebugMessage({u"importer", 7, 1, text});
    }
    ASSERT_TRUE(Eventually(
        [&] {
            std::lock_guard<std::mutex> lock(host_.UiMutex());
            const DebugMessagePage& page = engine_->Debug();
            return page.RowCount() > 0 && testing::CellText(page, 0, 2) == "last three";
        },
        30s));
    done = true;
    ui.join();
    const long peakAfter = StatusKilobytes("VmHWM");
    const long rssAfter = StatusKilobytes("VmRSS");

    std::printf(
        "flood: %llu generated, %llu dropped by the broker, most rows %d, most queued %zu, "
        "slowest UI round trip %lld ms, VmHWM %ld -> %ld kB, VmRSS %ld -> %ld kB\n",
        static_cast<unsigned long long>(status.debugMessagesGenerated),
        static_cast<unsigned long long>(status.debugMessagesDropped), mostRows.load(), mostQueued,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(slowestRoundTrip).count()),
        peakBefore, peakAfter, rssBefore, rssAfter);
    EXPECT_GT(status.debugMessagesGenerated, 100000u);
    EXPECT_LE(mostRows.load(), maxMessages);
    EXPECT_LE(mostQueued, DebugMessagePage::kMaxQueuedMessages);
    EXPECT_LT(slowestRoundTrip, kRoundTripBound);
    EXPECT_LT(peakAfter - peakBefore, kGrowthBoundKb);
    EXPECT_TRUE(refreshed) << "the main connection stopped refreshing";
    EXPECT_TRUE(host_.Boxes().empty());

    std::vector<std::string> texts = DebugTexts();
    ASSERT_EQ(static_cast<int>(texts.size()), maxMessages);
    ASSERT_GE(texts.size(), last.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{"last one", "last two", "last three"}));
    long previous = -1;
    int numbered = 0;
    for (std::size_t i = 0; i + last.size() < texts.size(); ++i) {
        long number = SequenceNumber(texts[i]);
        if (number >= 0) {
            EXPECT_GT(number, previous) << "out of order at row " << i << ": " << texts[i];
            previous = number;
            ++numbered;
        }
    }
    EXPECT_GT(numbered, maxMessages / 4);
}

}  // namespace
}  // namespace farweave
