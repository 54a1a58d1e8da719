/*
 * Integration tests that run a MonitorEngine against an in-process BrokerSimulator on loopback and
 * judge it by what the RecordingHost collected: titles, status texts, page areas, connection
 * states, message boxes and session events. The EngineTest fixture is used in a fixed order:
 * StartBroker sets port_, MakeEngine hands that port to a new engine, and StartEngine waits out
 * the first cycle. Because port_ survives a broker's Stop, a broker started again in the same test
 * listens where the engine already looks. Tests that want no broker take a port from UnusedPort,
 * and a few point MachineSettings at a temporary file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "EngineProbe.h"
#include "RecordingHost.h"
#include "app/MachineSettings.h"
#include "app/MemorySettingsBackend.h"
#include "app/ProductTexts.h"
#include "app/SettingsStore.h"
#include "broker/BrokerSimulator.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/MonitorEngine.h"
#include "support/PresentedText.h"
#include "transport/Packet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <variant>
#include <vector>

namespace farweave {
namespace {

using namespace std::chrono_literals;

// Every expected window title starts with this text, including the title of boxes that end the
// program.
constexpr char kTitle[] = "Keltro Farweave Broker Monitor";

using test::Eventually;

// The debug-message test counts exactly the rows it pushes itself, so debugRate must stay zero
// here.
BrokerOptions SimOptions() {
    BrokerOptions options;
    // Port 0 lets the system pick the port; the tests read the chosen one back through Port().
    options.port = 0;
    options.manualClock = true;
    options.world.clientCount = 12;
    options.world.periodicCount = 5;
    options.world.asyncCount = 6;
    options.world.debugRate = 0;
    return options;
}

// A free loopback port with nothing listening on it.
int UnusedPort() {
    // A simulator bound to a system-chosen port is stopped again at once, so the port it had is
    // known and nothing listens on it. If the start fails, the function returns 1.
    BrokerSimulator probe(SimOptions());
    if (!probe.Start()) {
        return 1;
    }
    int port = probe.Port();
    probe.Stop();
    return port;
}

// Owns the broker, the engine and the recording host for one test. Each test must call the
// start-up helpers before it reads anything from the engine.
class EngineTest : public ::testing::Test {
  protected:
    void StartBroker(FaultSettings faults = {}) {
        BrokerOptions options = SimOptions();
        options.faults = faults;
        // A port already known, from an earlier broker or from UnusedPort, is reused, so the
        // engine's configured address finds the restarted broker.
        if (port_ != 0) {
            options.port = static_cast<std::uint16_t>(port_);
        }
        broker_ = std::make_unique<BrokerSimulator>(options);
        // ASSERT inside a helper only leaves this helper, so a test that goes on after a failed
        // start fails later on a null broker_.
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        port_ = broker_->Port();
    }

    // A limit of std::nullopt sets no reply limit here, which lets the machine-wide ReplyTimeLimit
    // decide, as MachineWideReplyTimeLimitBoundsAHangingLogon needs.
    void MakeEngine(std::optional<std::chrono::milliseconds> replyLimit = 2000ms) {
        auto backend = std::make_unique<MemorySettingsBackend>();
        // The raw pointer is taken before ownership moves into the engine and stays valid only
        // while engine_ lives. Tests read it after Shutdown but before the engine is destroyed.
        backend_ = backend.get();
        MonitorEngine::Options options;
        options.commandLineServer = WideString(u"127.0.0.1");
        options.commandLinePort = port_;
        options.replyTimeout = replyLimit;
        engine_ = std::make_unique<MonitorEngine>(host_, std::move(backend), options);
    }

    void TearDown() override {
        // The host is told first, so UI work that the engine posts during its shutdown does not
        // block on a window that is closing.
        host_.BeginShutdown();
        if (engine_) {
            auto begin = std::chrono::steady_clock::now();
            engine_->Shutdown();
            // The 1.5 s bound makes a shutdown that waits out a reply limit fail here rather than
            // stall the whole suite.
            EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms) << "shutdown hangs";
            engine_.reset();
        }
        // The broker stops only after the engine, so the engine's last exchanges do not meet a
        // closed port during teardown.
        if (broker_) {
            broker_->Stop();
        }
    }

    // Start-up runs one refresh cycle; a failed version check runs none.
    void StartEngine() {
        engine_->Start();
        // Either outcome counts: a counted cycle, or a posted quit when the version check failed.
        // In both cases nothing may still be retrieving before the test reads state.
        ASSERT_TRUE(Eventually([&] {
            // A failed version check starts no refresh thread.
            return (engine_->RefreshCycles() > 0 || host_.QuitPosted()) && !engine_->IsRetrieving();
        }));
    }

    // Text expected for the title whenever the engine shows the no-connection page for port_.
    std::string NoConnectionTitle() const {
        return std::string(kTitle) +
               " - Could not connect to Keltro Farweave Broker on 127.0.0.1:" +
               std::to_string(port_);
    }
    // Text expected for the title once a client list of the given size has been read.
    std::string ClientTitle(int clients) const {
        return std::string(kTitle) + " - " + std::to_string(clients) +
               " client(s) - Monitoring 127.0.0.1:" + std::to_string(port_);
    }

    // Collects everything the engine shows or posts, and holds the UI mutex that OnUi and the busy
    // tests use.
    RecordingHost host_;
    MemorySettingsBackend* backend_ = nullptr;
    std::unique_ptr<BrokerSimulator> broker_;
    std::unique_ptr<MonitorEngine> engine_;
    // Zero until a broker starts or UnusedPort supplies a value; StartBroker uses it as the signal
    // to reuse the port.
    int port_ = 0;
};

TEST_F(EngineTest, LogsOnRefreshesEveryPageAndTitlesTheClientCount) {
    StartBroker();
    MakeEngine();
    StartEngine();
    ASSERT_TRUE(engine_->IsConnected());
    EXPECT_NE(engine_->ClientId(), 0);
    EXPECT_TRUE(host_.Boxes().empty());
    EXPECT_EQ(host_.LastArea(), PageArea::Pages);
    ASSERT_TRUE(
        Eventually([&] { return host_.OnUi([&] { return engine_->Clients().RowCount(); }) > 0; }));
    EXPECT_EQ(host_.LastTitle(),
              ClientTitle(host_.OnUi([&] { return engine_->Clients().RowCount(); })));
    EXPECT_GT(host_.OnUi([&] { return engine_->Periodic().RowCount(); }), 0);
    EXPECT_GT(host_.OnUi([&] { return engine_->Async().RowCount(); }), 0);
    // The default refresh rate is 60 s, which is the idle text checked here.
    EXPECT_EQ(engine_->IdleStatusText().ToNarrow(),
              "Client and periodic lists are refreshed every 60 seconds");
    EXPECT_EQ(host_.Statuses().back(), engine_->IdleStatusText().ToNarrow());
    // The monitor's own session is listed.
    bool ownRow = false;
    // The monitor is itself a broker client, so its own id must be among the listed records.
    for (const ClientRecord& record : engine_->Clients().Records()) {
        ownRow = ownRow || static_cast<std::int32_t>(record.id) == engine_->ClientId();
    }
    EXPECT_TRUE(ownRow);
}

// The largest broker there can be: every client number taken, one of them by a simulated client
// that gave way to the monitor. The engine reads the whole list (several megabytes in one reply).
TEST_F(EngineTest, TheLargestBrokerListsEveryClientNumberOnceAndTheEngineReadsItWhole) {
    // The broker is built by hand because StartBroker cannot enlarge the world. port_ is still set
    // so the title helpers and MakeEngine see the right port.
    BrokerOptions options = SimOptions();
    options.world.clientCount = WorldSettings::kMaxClients;
    broker_ = std::make_unique<BrokerSimulator>(options);
    ASSERT_TRUE(broker_->Start()) << broker_->LastError();
    port_ = broker_->Port();
    // A 30 s reply limit and a 120 s wait leave room for a single reply several megabytes long.
    MakeEngine(30000ms);
    engine_->Start();
    ASSERT_TRUE(
        Eventually([&] { return engine_->RefreshCycles() > 0 && !engine_->IsRetrieving(); }, 120s));
    ASSERT_TRUE(engine_->IsConnected());
    EXPECT_TRUE(host_.Boxes().empty());

    std::map<std::uint32_t, std::pair<std::string, std::int32_t>> world;
    // Takes a snapshot of the simulated clients keyed by id, to compare each record's address and
    // type with what the broker really holds.
    broker_->InspectWorld([&](const SimulatedWorld& w) {
        for (const SimClient& client : w.Clients().Clients()) {
            world[client.id] = {WideString(std::u16string_view(client.address)).ToNarrow(),
                                client.type};
        }
    });
    // The simulated clients fill every id but one, and the monitor's own session takes that last
    // one: 65534 plus 1 gives the 65535 records below, with ids 1 to 65535.
    ASSERT_EQ(world.size(), 65534u);
    const std::vector<ClientRecord> records =
        host_.OnUi([&] { return engine_->Clients().Records(); });
    ASSERT_EQ(records.size(), 65535u);
    // Has 65536 entries so an id from 1 to 65535 can index it directly; index 0 stays unused.
    std::vector<bool> seen(65536, false);
    for (const ClientRecord& record : records) {
        ASSERT_GE(record.id, 1u);
        ASSERT_LE(record.id, 65535u);
        ASSERT_FALSE(seen[record.id]) << record.id;
        seen[record.id] = true;
        // The monitor's own session is not in the simulated world, so it is only checked for
        // uniqueness.
        if (static_cast<std::int32_t>(record.id) == engine_->ClientId()) {
            continue;
        }
        const auto it = world.find(record.id);
        ASSERT_NE(it, world.end()) << record.id;
        EXPECT_EQ(record.address, it->second.first);
        EXPECT_EQ(record.type, it->second.second);
    }
    EXPECT_TRUE(seen[static_cast<std::size_t>(engine_->ClientId())]);
    EXPECT_EQ(host_.LastTitle(), ClientTitle(65535));
}

// A broker that takes the connection and never answers: the start-up returns at once in the
// connecting state, and connect, logon and first refresh run elsewhere and pay the time limit
// once, ending in the no-connection state that says why.
TEST_F(EngineTest, StartUpDoesNotWaitOnTheWireAndASilentBrokerCostsOneTry) {
    FaultSettings faults;
    // With kHang the broker accepts the connection but never answers the logon, so only the reply
    // limit ends the attempt.
    faults.logon = LogonFault::kHang;
    StartBroker(faults);
    MakeEngine(1000ms);
    engine_->Start();
    // Start has returned before the logon could end.
    EXPECT_EQ(engine_->RefreshCycles(), 0);
    ASSERT_FALSE(host_.Statuses().empty());
    EXPECT_EQ(host_.Statuses().front(), "Connecting to 127.0.0.1:" + std::to_string(port_) + "...");
    ASSERT_FALSE(host_.ConnectionStatuses().empty());
    EXPECT_EQ(host_.ConnectionStatuses().front().state, SessionState::Connecting);
    EXPECT_EQ(host_.LastArea(), PageArea::NoConnection);

    ASSERT_TRUE(
        Eventually([&] { return engine_->RefreshCycles() > 0 && !engine_->IsRetrieving(); }, 10s));
    // One connection for the start-up cycle (and one for each retry since).
    auto oneTryPerCycle = [&] {
        return !engine_->IsRetrieving() && broker_->Status().connectionsAccepted ==
                                               static_cast<std::uint64_t>(engine_->RefreshCycles());
    };
    EXPECT_TRUE(Eventually(oneTryPerCycle, 10s));
    EXPECT_FALSE(engine_->IsConnected());
    EXPECT_TRUE(host_.Boxes().empty());
    EXPECT_EQ(host_.LastTitle(), NoConnectionTitle());
    for (const std::string& status : host_.Statuses()) {
        // The busy text would show that a cycle ran into a claim another cycle still held.
        EXPECT_NE(status, "Cannot refresh client list while retrieving list from server!");
    }
    const SessionStateChanged status = host_.LastConnectionStatus();
    EXPECT_EQ(status.state, SessionState::NoConnection);
    EXPECT_FALSE(status.everReached);
    // The silent broker shows up as a timeout rather than as a refusal or a close.
    EXPECT_EQ(status.reason, TcpClient::Failure::TimedOut);
    EXPECT_EQ(status.server.ToNarrow(), "127.0.0.1");
    EXPECT_EQ(status.port, port_);
    // No time of loss is set for a broker the engine never reached, yet a next try is already
    // planned.
    EXPECT_FALSE(status.since);
    EXPECT_TRUE(status.nextTry);

    // A cycle that starts disconnected tries once, and so does Change server.
    ASSERT_TRUE(
        Eventually([&] { return engine_->ChangeServer(WideString(u"127.0.0.1"), port_); }, 10s));
    EXPECT_TRUE(Eventually(oneTryPerCycle, 10s));
    EXPECT_EQ(host_.LastConnectionStatus().state, SessionState::NoConnection);
    EXPECT_FALSE(host_.LastConnectionStatus().everReached);
}

// What the engine tells is what happened: every exchange that starts ends, each cycle comes
// with its report, and a command the guard turns away is named.
TEST_F(EngineTest, TheEventsTellEachExchangeCycleAndRefusal) {
    StartBroker();
    MakeEngine();
    StartEngine();
    ASSERT_TRUE(Eventually([&] { return !engine_->IsRetrieving(); }));
    {
        // While this claim is held, any other exchange must be turned away. The block scope
        // releases the claim before RefreshAll runs.
        MonitorEngine::ExchangeClaim busy = engine_->TryBeginExchange(
            ExchangeKind::Command, std::nullopt, MonitorEngine::ClaimKind::Plain);
        ASSERT_TRUE(busy);
        // Refused without touching the broker; the refusal must show up as a CommandRefused event
        // naming kCmdStartProcess.
        EXPECT_FALSE(engine_->StartProcess(WideString(u"Invoices\\Nightly")));
        EXPECT_FALSE(engine_->TryRefresh());
    }
    engine_->RefreshAll();
    const std::vector<SessionEvent> events = host_.Events();
    std::vector<CommandId> refused;
    std::vector<RefreshReport> reports;
    int open = 0;
    // Each ExchangeStarted raises the count and each ExchangeEnded lowers it, so a final zero
    // means every started exchange also ended.
    for (const SessionEvent& event : events) {
        if (std::holds_alternative<ExchangeStarted>(event)) {
            ++open;
        } else if (std::holds_alternative<ExchangeEnded>(event)) {
            --open;
        } else if (const auto* r = std::get_if<CommandRefused>(&event)) {
            refused.push_back(r->command);
        } else if (const auto* c = std::get_if<RefreshCompleted>(&event)) {
            reports.push_back(c->report);
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(refused, (std::vector<CommandId>{kCmdStartProcess, kCmdRefreshNow}));
    // One RefreshCompleted per counted cycle: the start-up cycle plus the RefreshAll above.
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(engine_->RefreshCycles()));
    EXPECT_TRUE(reports.back().answered);
    EXPECT_EQ(reports.back().requests, engine_->LastRefresh().requests);
    EXPECT_EQ(host_.LastConnectionStatus().state, SessionState::LoggedOn);
    // The busy texts are still shown, as before.
    const std::vector<std::string> statuses = host_.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "Cannot refresh periodic process list while retrieving list from server!"),
              statuses.end());
}

TEST_F(EngineTest, BrokerDownAtStartShowsNoConnectionThenConnectsWhenItComesUp) {
    // Nothing listens on this port, so each connect attempt is refused at once rather than timing
    // out.
    port_ = UnusedPort();
    MakeEngine();
    StartEngine();
    EXPECT_TRUE(host_.Boxes().empty());
    EXPECT_FALSE(engine_->IsConnected());
    EXPECT_EQ(host_.LastArea(), PageArea::NoConnection);
    auto titles = host_.Titles();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), NoConnectionTitle());
    // No count for a broker nobody could ask.
    EXPECT_EQ(host_.LastTitle(), NoConnectionTitle());
    // A title with a count of zero would claim an answer from a broker that was never reached.
    for (const std::string& title : titles) {
        EXPECT_NE(title, ClientTitle(0));
    }
    // Retries come soon, growing, while the broker stays away.
    EXPECT_EQ(engine_->RetryDelay(), MonitorEngine::kFirstRetry);
    // Never reached: refused, and no time of a loss.
    EXPECT_EQ(host_.LastConnectionStatus().state, SessionState::NoConnection);
    EXPECT_FALSE(host_.LastConnectionStatus().everReached);
    EXPECT_EQ(host_.LastConnectionStatus().reason, TcpClient::Failure::Refused);
    EXPECT_FALSE(host_.LastConnectionStatus().since);

    // port_ is already set, so the broker comes up on the port the engine keeps trying. RefreshAll
    // returns after its cycle, which is why the checks follow without waiting.
    StartBroker();
    engine_->RefreshAll();
    EXPECT_TRUE(engine_->IsConnected());
    EXPECT_EQ(host_.LastArea(), PageArea::Pages);
    EXPECT_GT(host_.OnUi([&] { return engine_->Clients().RowCount(); }), 0);
    EXPECT_TRUE(host_.Boxes().empty());
}

TEST_F(EngineTest, WhileTheBrokerIsAwayRetriesBackOffAndReconnectNowTriesAtOnce) {
    port_ = UnusedPort();
    MakeEngine();
    StartEngine();
    ASSERT_FALSE(engine_->IsConnected());
    // 1 s, then 2 s, then 4 s between tries (the refresh rate, 60 s, is far off).
    EXPECT_EQ(engine_->RetryDelay(), 1000ms);
    // The delay is set inside a cycle, which is counted once it has returned.
    ASSERT_TRUE(Eventually(
        [&] {
            // Waiting for 4 s together with at least two thread cycles confirms that the 1 s and 2
            // s steps came before it.
            return engine_->RetryDelay() == 4000ms && engine_->RefreshThreadCycles() >= 2 &&
                   !engine_->IsRetrieving();
        },
        10s));
    const int cycles = engine_->RefreshThreadCycles();

    // Back, and asked to try now: no waiting out the 4 s.
    StartBroker();
    const auto asked = std::chrono::steady_clock::now();
    engine_->ReconnectNow();
    ASSERT_TRUE(Eventually([&] { return engine_->IsConnected(); }, 10s));
    // Taking less than 3.5 s shows the try did not wait out the pending 4 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3500ms);
    // ReconnectNow runs exactly one more cycle on the refresh thread.
    ASSERT_TRUE(Eventually([&] { return engine_->RefreshThreadCycles() == cycles + 1; }));
    ASSERT_TRUE(Eventually([&] { return host_.LastArea() == PageArea::Pages; }));
    // A delay of zero means no retry is pending once the engine is connected.
    EXPECT_TRUE(Eventually([&] { return engine_->RetryDelay() == 0ms; }));
}

// One logon fault the broker can be set to, and the box the engine must show for it.
struct LogonCase {
    const char* name;
    LogonFault fault;
    // The check below replaces each "OWN" in this text with the product version. The text has no
    // other placeholder.
    const char* text;  // expected box text, with PORT standing for the port
    const char* caption;
    bool quits;
};

// Runs each LogonCase on the full engine fixture.
class LogonFaultTest : public EngineTest, public ::testing::WithParamInterface<LogonCase> {};

TEST_P(LogonFaultTest, ShowsTheBoxOfTheLogonReply) {
    const LogonCase& c = GetParam();
    FaultSettings faults;
    faults.logon = c.fault;
    StartBroker(faults);
    MakeEngine();
    StartEngine();
    auto boxes = host_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::string expected = c.text;
    std::string version = GetProductVersion().ToNarrow();
    // Replaces every occurrence, in case the text names the version more than once. Searching from
    // the start again is fine because the version text is not expected to contain "OWN".
    for (std::size_t at; (at = expected.find("OWN")) != std::string::npos;) {
        expected.replace(at, 3, version);
    }
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(host_.QuitPosted(), c.quits);
    // A denial or a refusal keeps the program running, and its stop box belongs to the view. A
    // version mismatch posts a quit, and its box does not belong to the view.
    if (!c.quits) {
        // Neither a denial nor a refusal closes the main connection.
        EXPECT_TRUE(engine_->IsConnected());
        EXPECT_EQ(boxes[0].icon, BoxIcon::Stop);
        EXPECT_TRUE(boxes[0].ownedByView);
    } else {
        EXPECT_FALSE(boxes[0].ownedByView);
    }
}

// The last argument names each instance after its case, so a failure reports Denied, Refused,
// WrongVersion or WithoutVersion.
INSTANTIATE_TEST_SUITE_P(
    Engine, LogonFaultTest,
    ::testing::Values(
        LogonCase{"Denied", LogonFault::kDeny, "The server denied to log you on\n",
                  "Connection error", false},
        LogonCase{"Refused", LogonFault::kRefuse,
                  "Keltro Farweave Broker server 127.0.0.1 was unable to create a WIN32 thread "
                  "for this client.  Connection refused.",
                  "Connection error", false},
        LogonCase{"WrongVersion", LogonFault::kWrongVersion,
                  "The Keltro Farweave Broker Monitor and the Keltro Farweave Broker server it is "
                  "monitoring don't have the same version.\nPlease install the appropriate Keltro "
                  "Farweave Broker Monitor for the server.\n\nThe Keltro Farweave Broker Monitor "
                  "has version OWN, but the server has version 2.9.1.0077.",
                  kTitle, true},
        LogonCase{"WithoutVersion", LogonFault::kWelcomeWithoutVersion,
                  "The server being monitored on 127.0.0.1 doesn't support version matching.  "
                  "Please use a Keltro Farweave Broker Monitor that matches your Keltro Farweave "
                  "Broker server.",
                  kTitle, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, BrokerThatNeverAnswersLogonEndsInTheTimeLimitWithoutABox) {
    FaultSettings faults;
    faults.logon = LogonFault::kHang;
    StartBroker(faults);
    // A 300 ms reply limit keeps the whole start-up well under the 3 s bound checked below.
    MakeEngine(300ms);
    auto begin = std::chrono::steady_clock::now();
    StartEngine();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    // A logon that times out ends silently in the no-connection state: no box, and no quit.
    EXPECT_TRUE(host_.Boxes().empty());
    EXPECT_FALSE(host_.QuitPosted());
    EXPECT_FALSE(engine_->IsConnected());
    EXPECT_EQ(host_.LastArea(), PageArea::NoConnection);
}

TEST_F(EngineTest, MachineWideReplyTimeLimitBoundsAHangingLogon) {
    // mkstemp replaces the X's to give a unique file, which then holds the machine-wide settings
    // for this test only.
    char path[] = "/tmp/farweave-machine-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path)
        << "Farweave Settings 1\n[Software\\VRELS]\n\"ReplyTimeLimit\"=dword:0000012c\n";
    MachineSettings::SetPath(path);
    FaultSettings faults;
    faults.logon = LogonFault::kHang;
    StartBroker(faults);
    // No reply limit is given here, so only the limit in the machine settings file can end the
    // hanging logon within the 3 s checked below.
    MakeEngine(std::nullopt);
    auto begin = std::chrono::steady_clock::now();
    StartEngine();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_FALSE(engine_->IsConnected());
    // The path is cleared and the file removed, so later tests read no machine settings.
    MachineSettings::SetPath("");
    std::remove(path);
}

// TCP_NODELAY of every socket of this process connected to port: the engine's connections.
std::vector<bool> NoDelayOfConnectionsTo(int port) {
    std::vector<bool> found;
    std::error_code error;
    // The error_code form ends the loop quietly if /proc/self/fd cannot be read, and the function
    // then returns an empty list.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Only sockets whose peer is this port count. The broker runs in this process too, but its
        // accepted sockets have the engine's ephemeral port as their peer and its listener has no
        // peer, so only the engine's connections match. Descriptors that are not sockets fail
        // getpeername and are skipped.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) {
            continue;
        }
        int on = -1;
        length = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0) {
            // Any nonzero option value counts as TCP_NODELAY being on.
            found.push_back(on != 0);
        }
    }
    return found;
}

// One machine settings file and the TCP_NODELAY every engine connection must end up with.
struct NaglingCase {
    const char* name;
    // A null file removes the temporary file, so the path names nothing and the defaults apply.
    const char* file;  // nullptr: no machine settings file
    bool noDelay;
};

class EngineNaglingTest : public EngineTest, public ::testing::WithParamInterface<NaglingCase> {};

// The machine-wide "Nagling" is read once and reaches the main and the notification connection.
TEST_P(EngineNaglingTest, MachineWideNaglingReachesEveryConnection) {
    char path[] = "/tmp/farweave-machine-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    if (GetParam().file != nullptr) {
        std::ofstream(path) << GetParam().file;
    } else {
        // The unique name is kept but the file is removed, so SetPath points at a file that does
        // not exist.
        std::remove(path);
    }
    MachineSettings::SetPath(path);
    StartBroker();
    MakeEngine();
    StartEngine();
    // Gone now: a connection made from here on still takes what was read at start.
    MachineSettings::SetPath("");
    std::remove(path);
    ASSERT_TRUE(engine_->IsConnected());
    // At least two matching sockets means both the main and the notification connection are open
    // before their options are compared.
    ASSERT_TRUE(Eventually([&] { return NoDelayOfConnectionsTo(port_).size() >= 2; }));
    for (bool noDelay : NoDelayOfConnectionsTo(port_)) {
        EXPECT_EQ(noDelay, GetParam().noDelay);
    }
}

// A Nagling value of zero in the machine file must leave TCP_NODELAY off on every connection; with
// no file it is on.
constexpr char kNaglingOff[] = "Farweave Settings 1\n[Software\\VRELS]\n\"Nagling\"=dword:0\n";

INSTANTIATE_TEST_SUITE_P(Values, EngineNaglingTest,
                         ::testing::Values(NaglingCase{"NaglingZero", kNaglingOff, false},
                                           NaglingCase{"NoFile", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DebugMessagesReachThePageOnlyWhileDisplayed) {
    StartBroker();
    MakeEngine();
    StartEngine();
    // Pushing a message before the monitor's notification connection exists could lose it, so the
    // test first waits until the broker lists one for this session.
    ASSERT_TRUE(broker_->WaitFor(
        [&](const SimulatorStatus& s) {
            for (const auto& session : s.sessions) {
                if (session.clientId == engine_->ClientId() &&
                    session.notificationConnections > 0) {
                    return true;
                }
            }
            return false;
        },
        5000ms));
    // The tab inside the text must not stop the row from showing the message; column 2 is expected
    // to hold it.
    broker_->PushDebugMessage({u"importer", 7, 2, u"first\tline"});
    // Draining repeats inside the wait, because the message may arrive after an earlier drain.
    ASSERT_TRUE(Eventually([&] {
        engine_->DrainDebugMessages();
        return engine_->Debug().RowCount() == 1;
    }));
    EXPECT_NE(testing::CellText(engine_->Debug(), 0, 2).find("first"), std::string::npos);

    // With display switched off, the second message must not become a row. The 200 ms sleep gives
    // it time to arrive before the count is checked.
    engine_->Settings().DisplayMessages = 0;
    broker_->PushDebugMessage({u"importer", 7, 2, u"second"});
    std::this_thread::sleep_for(200ms);
    engine_->DrainDebugMessages();
    EXPECT_EQ(engine_->Debug().RowCount(), 1);
}

TEST_F(EngineTest, SessionEndedClosesTheMainConnectionAndTheNextRefreshReconnects) {
    StartBroker();
    MakeEngine();
    StartEngine();
    std::int32_t first = engine_->ClientId();
    // The broker must know the notification connection before ending the session, so the engine
    // learns of the end through it.
    ASSERT_TRUE(test::WaitForNotifications(*broker_, first));
    const auto ended = std::chrono::system_clock::now();
    ASSERT_TRUE(broker_->EndSession(first));
    // The no-connection page and its title at once, whatever the window does meanwhile; the
    // next try comes with the next refresh, not at once, so an administrator's disconnect
    // holds for a while.
    ASSERT_TRUE(Eventually([&] {
        return !engine_->IsConnected() && host_.LastArea() == PageArea::NoConnection &&
               host_.LastConnectionStatus().state == SessionState::EndedByBroker;
    }));
    EXPECT_EQ(host_.LastTitle(), NoConnectionTitle());
    const SessionStateChanged status = host_.LastConnectionStatus();
    ASSERT_TRUE(status.since && status.nextTry);
    // The one-second margin allows for the engine timing the loss slightly before this test took
    // its reading.
    EXPECT_GE(*status.since, ended - 1s);
    // The next try is one full 60 s refresh interval after the loss, not the short back-off used
    // when a connect fails.
    EXPECT_GE(*status.nextTry - *status.since, 59s);
    EXPECT_EQ(engine_->RetryDelay(), 60000ms);
    // The old session's id stays until a new logon replaces it.
    EXPECT_EQ(engine_->ClientId(), first);
    EXPECT_TRUE(host_.Boxes().empty());

    // "Reconnect now" logs on again with a new session.
    engine_->ReconnectNow();
    ASSERT_TRUE(Eventually(
        [&] {
            return engine_->IsConnected() && engine_->ClientId() != first &&
                   host_.LastArea() == PageArea::Pages;
        },
        10s));
    // A further cycle checks that the new session holds up, not just that it was made.
    engine_->RefreshAll();
    EXPECT_TRUE(engine_->IsConnected());
    EXPECT_NE(engine_->ClientId(), first);
    EXPECT_EQ(host_.LastArea(), PageArea::Pages);
}

// A long outage: the back-off stops at 15 seconds, so a broker that comes back after it is
// found within that, not a whole refresh interval later.
TEST_F(EngineTest, RetriesBackOffNoFurtherThanFifteenSeconds) {
    port_ = UnusedPort();
    MakeEngine();
    // A ten-minute refresh rate keeps the refresh interval from limiting the retry delay, so the
    // cap itself is what gets measured.
    engine_->Settings().RefreshRate = 600000;
    StartEngine();
    // Each RefreshAll fails against the unused port and lengthens the delay. Eight cycles on top
    // of the start-up cycle give it room to reach the 15 s cap.
    for (int cycle = 0; cycle < 8; ++cycle) {
        engine_->RefreshAll();
    }
    EXPECT_EQ(engine_->RetryDelay(), 15000ms);
    const SessionStateChanged status = host_.LastConnectionStatus();
    ASSERT_TRUE(status.nextTry);
    // The planned next try must come no later than the capped delay from now.
    EXPECT_LE(*status.nextTry - std::chrono::system_clock::now(), 15s);
}

// The broker dies between two refreshes of a long interval: its notification connection ends
// first, the monitor checks at once, shows the loss dated from then, and is back soon after
// the broker returns.
TEST_F(EngineTest, ADeadBrokerIsShownAtOnceAndFoundSoonAfterItsReturn) {
    StartBroker();
    MakeEngine();
    // With a ten-minute interval, a loss seen within the wait below can only come from the
    // notification connection ending, not from a scheduled refresh.
    engine_->Settings().RefreshRate = 600000;
    StartEngine();
    const std::int32_t first = engine_->ClientId();
    ASSERT_TRUE(test::WaitForNotifications(*broker_, first));
    const std::string countTitle = host_.LastTitle();
    const auto killed = std::chrono::system_clock::now();
    broker_->Stop();
    broker_.reset();
    ASSERT_TRUE(Eventually([&] {
        return host_.LastArea() == PageArea::NoConnection &&
               host_.LastConnectionStatus().state == SessionState::NoConnection &&
               host_.LastConnectionStatus().everReached;
    }));
    const auto seen = std::chrono::system_clock::now();
    EXPECT_EQ(host_.LastTitle(), NoConnectionTitle());
    const SessionStateChanged status = host_.LastConnectionStatus();
    // Seen on the old connection, or on the try that follows it, whichever the cycle met first.
    EXPECT_TRUE(status.reason == TcpClient::Failure::Refused ||
                status.reason == TcpClient::Failure::Closed)
        << static_cast<int>(status.reason);
    ASSERT_TRUE(status.since);
    // The time of loss must fall between the kill, less one second, and the moment the test saw
    // the loss.
    EXPECT_GE(*status.since, killed - 1s);
    EXPECT_LE(*status.since, seen);
    EXPECT_TRUE(host_.Boxes().empty());

    // The same port is reused, and with the back-off capped at 15 s the 20 s wait below is enough
    // to find the broker again.
    StartBroker();
    ASSERT_TRUE(Eventually(
        [&] {
            return engine_->IsConnected() && host_.LastArea() == PageArea::Pages &&
                   !engine_->IsRetrieving();
        },
        20s));
    EXPECT_EQ(host_.LastConnectionStatus().state, SessionState::LoggedOn);
    EXPECT_EQ(host_.LastTitle(),
              ClientTitle(host_.OnUi([&] { return engine_->Clients().RowCount(); })));
}

TEST_F(EngineTest, BrokerRestartMidRunReconnectsOnTheNextCycle) {
    StartBroker();
    MakeEngine();
    StartEngine();
    ASSERT_TRUE(engine_->IsConnected());
    // Each cycle reports itself: whether every request was answered, and how many went out.
    engine_->RefreshAll();
    EXPECT_TRUE(engine_->LastRefresh().answered);
    EXPECT_GT(engine_->LastRefresh().requests, 3u);
    // The simulator reports the version the monitor was built with, so the version check passes.
    EXPECT_EQ(engine_->BrokerVersion().ToNarrow(), FARWEAVE_VERSION_TEXT);
    const int clients = host_.OnUi([&] { return engine_->Clients().RowCount(); });
    const int periodic = host_.OnUi([&] { return engine_->Periodic().RowCount(); });
    const int cycles = engine_->RefreshCycles();
    broker_->Stop();
    broker_.reset();
    // The notification connection ends with the broker, and a cycle checks at once; its
    // exchanges fail on the dead connection.
    ASSERT_TRUE(Eventually([&] {
        // A cycle after the stop whose exchanges went unanswered shows that the dead connection
        // was tried, not skipped.
        return engine_->RefreshCycles() > cycles && !engine_->IsRetrieving() &&
               !engine_->LastRefresh().answered;
    }));
    // The broker is gone: its last lists stay, to be read until it is back.
    EXPECT_FALSE(engine_->IsConnected());
    // The last lists are kept: a failed cycle changes no rows.
    EXPECT_EQ(host_.OnUi([&] { return engine_->Clients().RowCount(); }), clients);
    EXPECT_EQ(host_.OnUi([&] { return engine_->Periodic().RowCount(); }), periodic);

    StartBroker();
    engine_->RefreshAll();
    EXPECT_TRUE(engine_->LastRefresh().answered);
    EXPECT_TRUE(engine_->IsConnected());
    EXPECT_GT(host_.OnUi([&] { return engine_->Clients().RowCount(); }), 0);
    EXPECT_EQ(host_.LastTitle(),
              ClientTitle(host_.OnUi([&] { return engine_->Clients().RowCount(); })));
}

TEST_F(EngineTest, SecondRefreshWhileOneRunsIsRefusedWithTheBusyText) {
    StartBroker();
    MakeEngine();
    StartEngine();
    // Hold the UI so the first refresh waits inside its cycle, claim held.
    std::unique_lock<std::mutex> ui(host_.UiMutex());
    std::thread first([&] { engine_->RefreshAll(); });
    ASSERT_TRUE(
        Eventually([&] { return host_.Statuses().back() == "Refreshing client list ..."; }));
    // Runs on this thread while the first refresh holds its claim, so it must return at once with
    // the busy text.
    engine_->RefreshAll();
    EXPECT_EQ(host_.Statuses().back(),
              "Cannot refresh client list while retrieving list from server!");
    // Stop all is refused too, and shows the periodic list's own busy text.
    EXPECT_FALSE(engine_->StopAllProcesses());
    EXPECT_EQ(host_.Statuses().back(),
              "Cannot refresh periodic process list while retrieving list from server!");
    ui.unlock();
    first.join();
    // Once the first refresh finishes, the idle text replaces the busy one.
    EXPECT_EQ(host_.Statuses().back(), engine_->IdleStatusText().ToNarrow());
}

TEST_F(EngineTest, ChangeServerWithPortZeroUsesTheDefaultPortAndIsNotStored) {
    StartBroker();
    MakeEngine();
    StartEngine();
    // Port 0 stands for the default broker port, 7250, as checked next.
    ASSERT_TRUE(engine_->ChangeServer(WideString(u"127.0.0.1"), 0));
    EXPECT_EQ(engine_->Port(), 7250);
    // Shutdown saves the settings, so an absent WinSockPort shows the default port was not stored.
    engine_->Shutdown();
    std::uint32_t stored = 0;
    EXPECT_FALSE(backend_->values.FindNumber("Software\\VRELS", "WinSockPort", stored));
}

TEST_F(EngineTest, RefreshRateTextsAndChecks) {
    struct Case {
        std::uint32_t ms;
        const char* idle;
    };
    // The 7000 ms case shows a rate with no text of its own: the sentence stops after "every ".
    const Case cases[] = {
        {5000, "Client and periodic lists are refreshed every 5 seconds"},
        {10000, "Client and periodic lists are refreshed every 10 seconds"},
        {60000, "Client and periodic lists are refreshed every 60 seconds"},
        {300000, "Client and periodic lists are refreshed every 5 minutes"},
        {600000, "Client and periodic lists are refreshed every 10 minutes"},
        {7000, "Client and periodic lists are refreshed every "},
    };
    // No broker is needed: the engine is never started, and SetRefreshRate works on a disconnected
    // engine.
    port_ = UnusedPort();
    MakeEngine();
    for (const Case& c : cases) {
        engine_->SetRefreshRate(c.ms);
        EXPECT_EQ(engine_->IdleStatusText().ToNarrow(), c.idle);
        // A rate menu item is checked only for the exact millisecond value; one more millisecond
        // leaves it unchecked.
        EXPECT_TRUE(engine_->IsRefreshRateChecked(c.ms));
        EXPECT_FALSE(engine_->IsRefreshRateChecked(c.ms + 1));
    }
}

TEST_F(EngineTest, StopAllAsksFirstAndNoStopsNothing) {
    StartBroker();
    MakeEngine();
    StartEngine();
    // The host answers the next box with No, so the confirmation box appears but nothing is
    // stopped.
    host_.AnswerNext(BoxAnswer::No);
    broker_->ClearReceivedRequests();
    EXPECT_FALSE(engine_->StopAllProcesses());
    auto boxes = host_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes[0].buttons, BoxButtons::YesNo);

    host_.AnswerNext(BoxAnswer::Yes);
    // After a Yes the command runs, and the status goes back to the idle text.
    EXPECT_TRUE(engine_->StopAllProcesses());
    EXPECT_EQ(host_.Statuses().back(), engine_->IdleStatusText().ToNarrow());
}

TEST_F(EngineTest, ShutdownDuringARefreshEndsPromptly) {
    FaultSettings faults;
    StartBroker(faults);
    // A 10 s reply limit makes the 1 s bound below prove that shutdown does not wait out the
    // limit.
    MakeEngine(10000ms);
    StartEngine();
    FaultSettings hang;
    // The hang is set only after StartEngine, so logon and the first refresh complete normally and
    // only the next refresh gets stuck.
    hang.hangRequests = true;
    broker_->SetFaults(hang);
    std::thread refresher([&] { engine_->RefreshAll(); });
    ASSERT_TRUE(
        Eventually([&] { return host_.Statuses().back() == "Refreshing client list ..."; }));
    host_.BeginShutdown();
    auto begin = std::chrono::steady_clock::now();
    engine_->Shutdown();  // the broker stays silent: closing must not wait out the time limit
    refresher.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1000ms);
}

// Only a stored -1 (nothing stored) or 1 leaves a filter on; a hand-edited 2 turns it off.
TEST_F(EngineTest, StoredFilterValuesOtherThanMinusOneAndOneTurnAFilterOff) {
    const struct {
        std::uint32_t stored;
        bool shown;
    } cases[] = {{0xFFFFFFFFu, true}, {1, true}, {0, false}, {2, false}, {0xFFFFFFFEu, false}};
    port_ = UnusedPort();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::int32_t>(c.stored));
        auto backend = std::make_unique<MemorySettingsBackend>();
        backend->values.SetNumber("Software\\VRELS\\Rodivez Avidezo", "RunFilter", c.stored);
        MonitorEngine::Options options;
        options.commandLineServer = WideString(u"127.0.0.1");
        options.commandLinePort = port_;
        // A fresh local engine per case, each with its own backend, so no value carries over from
        // the previous case. The port is unused, so Start connects to nothing.
        MonitorEngine engine(host_, std::move(backend), options);
        engine.Start();
        EXPECT_EQ(engine.QueryCommand(kCmdFilterRunning, Tab::Async).checked, c.shown);
        // WaitFilter is not stored in any case and stays on.
        EXPECT_TRUE(engine.QueryCommand(kCmdFilterWaiting, Tab::Async).checked);
        engine.Shutdown();
    }
}

TEST_F(EngineTest, SettingsAreSavedOnShutdownWithTheFilterStates) {
    StartBroker();
    MakeEngine();
    StartEngine();
    // Filter index 0 is the waiting filter: after the toggle WaitFilter is saved as 0 while
    // RunFilter keeps 1.
    engine_->ToggleAsyncFilter(0);
    engine_->Shutdown();
    const char* key = "Software\\VRELS\\Rodivez Avidezo";
    auto number = [&](const char* name) {
        // Starts at 99, so a missing value fails the checks instead of passing as zero.
        std::uint32_t value = 99;
        backend_->values.FindNumber(key, name, value);
        return value;
    };
    EXPECT_EQ(number("WaitFilter"), 0u);
    EXPECT_EQ(number("RunFilter"), 1u);
}

// The window's part of the stored settings is the window's: the engine hands it what it read
// and saves what the window hands back; without a window it saves what it read.
TEST_F(EngineTest, TheWindowsStoredStateGoesThroughTheWindowsPart) {
    // A window part that records what the engine loaded and always returns a fixed state to save.
    struct WindowPart final : WindowStatePart {
        void Loaded(const StoredWindowState& stored) override { read = stored; }
        StoredWindowState ToSave() const override {
            StoredWindowState::Widths widths = StoredWindowState::DefaultColumnWidths();
            // One changed width, at index 26, is enough to tell the window's widths from the
            // defaults.
            widths[26] = 222;
            return {{1, 2, 301, 202}, {5, 1}, 2, widths};
        }
        StoredWindowState read;
    };
    const char* key = "Software\\VRELS\\Rodivez Avidezo";
    port_ = UnusedPort();
    for (bool withWindow : {false, true}) {
        SCOPED_TRACE(withWindow);
        WindowPart window;
        auto backend = std::make_unique<MemorySettingsBackend>();
        MemorySettingsBackend& stored = *backend;
        stored.values.SetText(key, "Position", WideString(u"5,6,705,506"));
        stored.values.SetText(key, "Sorting", WideString(u"3,0"));
        // A number that names no tab is the window's to replace, never the engine's.
        stored.values.SetNumber(key, "ActiveTab", 7);
        // Only two widths are given; the others keep their defaults, so column 2 reads 80, the
        // default checked below.
        stored.values.SetText(key, "ColumnWidths", WideString(u"60, 70"));
        MonitorEngine::Options options;
        options.commandLineServer = WideString(u"127.0.0.1");
        options.commandLinePort = port_;
        options.window = withWindow ? &window : nullptr;
        MonitorEngine engine(host_, std::move(backend), options);
        // The engine is never started; Shutdown alone still saves the settings.
        ASSERT_TRUE(engine.Shutdown());
        auto text = [&](const char* name) {
            WideString saved;
            EXPECT_TRUE(stored.values.FindText(key, name, saved)) << name;
            return saved.ToNarrow();
        };
        // Saved lists use a comma and a space, even though the stored input had none.
        EXPECT_EQ(text("Position"), withWindow ? "1, 2, 301, 202" : "5, 6, 705, 506");
        EXPECT_EQ(text("Sorting"), withWindow ? "5, 1" : "3, 0");
        std::uint32_t tab = 99;
        EXPECT_TRUE(stored.values.FindNumber(key, "ActiveTab", tab));
        EXPECT_EQ(tab, withWindow ? 2u : 7u);
        StoredWindowState::Widths widths = StoredWindowState::DefaultColumnWidths();
        if (withWindow) {
            widths[26] = 222;
        } else {
            widths[0] = 60;
            widths[1] = 70;
        }
        // The expected widths are formatted with the same function the engine uses to save them,
        // so only the values are compared, not the text format.
        EXPECT_EQ(text("ColumnWidths"), SettingsStore::FormatColumnWidths(widths).ToNarrow());
        if (withWindow) {
            EXPECT_EQ(window.read.activeTab, 7);
            EXPECT_EQ(window.read.columnWidths[1], 70);
            EXPECT_EQ(window.read.columnWidths[2], 80);
            EXPECT_EQ(window.read.position.left, 5);
            EXPECT_EQ(window.read.position.bottom, 506);
            EXPECT_EQ(window.read.sorting.column, 3);
            EXPECT_EQ(window.read.sorting.ascending, 0);
        }
    }
}

}  // namespace
}  // namespace farweave

namespace farweave {
namespace {

TEST_F(EngineTest, CommandRulesFollowTheTabAndTheSelection) {
    StartBroker();
    MakeEngine();
    StartEngine();
    struct Case {
        CommandId command;
        Tab tab;
        bool select;
        bool enabled;
    };
    const Case cases[] = {
        {kCmdRefreshNow, Tab::Async, false, true},
        {kCmdChangeServer, Tab::Debug, false, true},
        {kCmdRefreshProcessList, Tab::Clients, false, false},
        {kCmdRefreshProcessList, Tab::Periodic, false, true},
        {kCmdRefreshProcessList, Tab::Async, false, true},
        {kCmdStartProcess, Tab::Async, false, false},
        {kCmdStartProcess, Tab::Periodic, false, true},
        {kCmdStopProcess, Tab::Periodic, false, false},
        {kCmdStopProcess, Tab::Periodic, true, true},
        {kCmdStopProcess, Tab::Async, true, true},
        {kCmdEnableProcess, Tab::Periodic, true, true},
        {kCmdEnableProcess, Tab::Async, true, false},
        {kCmdStopAllProcesses, Tab::Async, false, false},
        {kCmdStopAllProcesses, Tab::Periodic, false, true},
        {kCmdFilterWaiting, Tab::Async, false, true},
        {kCmdFilterWaiting, Tab::Periodic, false, false},
        {kCmdClearMessages, Tab::Debug, false, true},
        {kCmdClearMessages, Tab::Clients, false, false},
        {kCmdClearMessagesAndFile, Tab::Debug, false, false},
        {kCmdCopyLine, Tab::Debug, false, false},
        {kCmdOutputMessages, Tab::Periodic, false, true},
        {kCmdOptions, Tab::Clients, false, true},
        {kCmdDisconnect, Tab::Periodic, true, false},
        {kCmdTraceMode, Tab::Clients, false, false},
        {kCmdStepNext, Tab::Debug, false, false},
    };
    for (const Case& c : cases) {
        // The array must follow the order TabIndex gives the tabs, so each case lands on its own
        // tab's page.
        ListPage* pages[] = {&engine_->Clients(), &engine_->Debug(), &engine_->Periodic(),
                             &engine_->Async()};
        ListPage& page = *pages[TabIndex(c.tab)];
        // Clearing first keeps a selection made for one case from changing the result of the next.
        page.ClearSelection();
        if (c.select) {
            // Cases that select need a row on that page; the simulated world provides rows on
            // every list page.
            ASSERT_GT(page.RowCount(), 0);
            page.SetRowSelected(0, true);
        }
        EXPECT_EQ(engine_->QueryCommand(c.command, c.tab).enabled, c.enabled)
            << "command " << c.command << " on tab " << TabIndex(c.tab);
    }

    // The client list never offers to disconnect the monitor's own session.
    ClientListPage& clients = engine_->Clients();
    for (int row = 0; row < clients.RowCount(); ++row) {
        clients.ClearSelection();
        clients.SetRowSelected(row, true);
        // Disconnect is enabled for every row except the monitor's own session.
        bool own = static_cast<std::int32_t>(clients.RowRecord(row)->id) == engine_->ClientId();
        EXPECT_EQ(engine_->QueryCommand(kCmdDisconnect, Tab::Clients).enabled, !own)
            << "row " << row;
    }

    // The normal rate is the one checked at start, matching the default 60 s interval.
    EXPECT_TRUE(engine_->QueryCommand(kCmdRateNormal, Tab::Clients).checked);
    EXPECT_FALSE(engine_->QueryCommand(kCmdRateFast, Tab::Clients).checked);
    EXPECT_TRUE(engine_->QueryCommand(kCmdOutputMessages, Tab::Debug).checked);
    engine_->ToggleDisplayMessages();
    EXPECT_FALSE(engine_->QueryCommand(kCmdOutputMessages, Tab::Debug).checked);
    EXPECT_TRUE(engine_->QueryCommand(kCmdFilterFailed, Tab::Async).checked);
    // Filter index 2 is the failed filter: the toggle turns it off, and its menu item is no longer
    // checked.
    engine_->ToggleAsyncFilter(2);
    EXPECT_FALSE(engine_->QueryCommand(kCmdFilterFailed, Tab::Async).checked);
}

}  // namespace
}  // namespace farweave
