// The page models against the real simulator over loopback: every Refresh and page operation
// on a BrokerConnection, in every encoding the simulator can be asked for, with spoilt and
// missing replies, and the requests as the broker receives them byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker/BrokerSimulator.h"
#include "pages/AsyncProcessPage.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "support/PresentedText.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "unit/pages/PageTestSupport.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using farweave::testing::Bytes;
using farweave::testing::ExpectedPacket;
using farweave::testing::Le16;
using farweave::testing::Le32;
using farweave::testing::Str;
using Cells = std::vector<std::string>;

// Loopback address for every connection. Since the monitor connects from loopback too, the
// monitor's own row in the client list shows this same text as its address.
constexpr char kHost[] = "127.0.0.1";
// Microseconds per second. Together with 86400 it turns a world duration into a fraction of a day:
// 2,000,000 micros / (86400 * 1,000,000) = 2/86400 days.
constexpr std::int64_t kSecondMicros = 1000000;

// One width per column slot, each set to kWidthToHeading. Every page in the file is set up with it
// before it is filled.
const std::vector<int> kWidths(ListPage::kColumnWidthSlots, ListPage::kWidthToHeading);

// Reinterprets the unsigned counter as a signed 32-bit value before printing, so 4294967295 is
// expected as "-1" and 2147483648 as "-2147483648".
std::string Decimal(std::uint32_t counter) {
    return std::to_string(static_cast<std::int32_t>(counter));
}

// Formats a world time through the same ReplyEncoder conversion the simulator uses. It ignores the
// encoding; Encoding::TimeText is the one that applies the tag-0 rule for a zero time.
std::string TimeText(std::int64_t worldMicros) {
    return ReplyEncoder::ToDateTime(worldMicros).FormatDateTime(true).ToNarrow();
}

// Line feeds, carriage returns and tabs dropped, as the asynchronous page shows texts.
std::string Cleaned(std::string text) {
    // The characters are removed, not replaced: "a\r\nb\tc" becomes "abc".
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
    return text;
}

// The encodings the simulator can be asked for; "All" mixes them.
struct Encoding {
    // Used as the gtest name suffix, by PrintTo and in the temporary file name of the debug test,
    // so each entry needs its own name made of characters gtest accepts.
    const char* name;
    bool oldRecords = false;
    bool ansi = false;
    bool legacyTimes = false;
    bool rudi = false;

    // Maps each switch onto the simulator's fault settings one to one. All other fault fields keep
    // their defaults, so an encoding never makes replies fail.
    FaultSettings Faults() const {
        FaultSettings faults;
        faults.oldRecordVersions = oldRecords;
        faults.ansiStrings = ansi;
        faults.legacyTimeFields = legacyTimes;
        faults.alternativeMagic = rudi;
        return faults;
    }
    // A world text as it arrives: tag-0 strings go through the 8-bit code page.
    WideString Received(const std::u16string& text) const {
        // Without the ANSI switch the text comes back unchanged. With it, the text goes through
        // ToAnsi and back through FromAnsi, so the expected text is whatever that round trip
        // yields for characters the code page cannot hold.
        WideString wide{std::u16string_view(text)};
        if (!ansi) {
            return wide;
        }
        const std::string bytes = wide.ToAnsi();
        return WideString::FromAnsi(bytes.data(), bytes.size());
    }
    // The narrow form, for comparing with cell texts.
    std::string ReceivedUtf8(const std::u16string& text) const { return Received(text).ToNarrow(); }
    // A world time as it arrives. The day numbers of a tag-0 time field start at 1901-01-01,
    // so "none" (0.0) comes as that day.
    DateTime Time(std::int64_t worldMicros) const {
        // Only the zero time is special. Every other time converts the same way in both time
        // encodings.
        if (legacyTimes && worldMicros == 0) {
            return DateTime::FromDayCount(367.0);
        }
        return ReplyEncoder::ToDateTime(worldMicros);
    }
    std::string TimeText(std::int64_t worldMicros) const {
        return Time(worldMicros).FormatDateTime(true).ToNarrow();
    }
    // The asynchronous page shows the zero time as an empty cell, not as 12/30/99.
    std::string AsyncTimeText(std::int64_t worldMicros) const {
        // IsZero is asked of the converted time. With legacy times a zero world time has already
        // become day 367, so that cell shows a date rather than staying empty.
        return Time(worldMicros).IsZero() ? std::string() : TimeText(worldMicros);
    }
};

// The fields are set by position after the name: oldRecords, ansi, legacyTimes, rudi. Each middle
// entry turns on one switch alone, so a failure points at one encoding; "All" turns on all four
// together.
const Encoding kEncodings[] = {
    {"Plain"},
    {"OldRecordVersions", true},
    {"AnsiStrings", false, true},
    {"LegacyTimeFields", false, false, true},
    {"Rudi", false, false, false, true},
    {"All", true, true, true, true},
};

// Lets gtest print a parameter by its name in failure messages instead of dumping its bytes.
void PrintTo(const Encoding& encoding, std::ostream* out) {
    *out << encoding.name;
}

// A logged-on session on the simulator's main connection, as the monitor holds it.
struct Session {
    // The channel refers to this connection. Members are destroyed in reverse order, so the
    // channel goes before the connection it uses.
    std::unique_ptr<BrokerConnection> connection;
    std::unique_ptr<BrokerConnectionChannel> channel;
    // Taken from the welcome packet and used as the client id of every request the session sends.
    std::int32_t clientId = 0;
};

class PagesTest : public ::testing::Test {
  public:
    // Port 0 here, with the real port read back through Port() after the start. recordRequests
    // fills ReceivedRequests, which the byte-exact tests compare. The fixed seed and the counts
    // set the world the tests inspect. Tests move world time only through AdvanceWorld.
    static BrokerOptions Options(int clients = 25, int periodic = 8, int async = 12) {
        BrokerOptions options;
        options.port = 0;
        options.manualClock = true;
        options.recordRequests = true;
        options.world.seed = 23;
        options.world.clientCount = clients;
        options.world.periodicCount = periodic;
        options.world.asyncCount = async;
        options.world.debugRate = 0;
        return options;
    }

    // Sessions are cleared first, closing every monitor connection, and only then is the simulator
    // stopped.
    void TearDown() override {
        sessions_.clear();
        if (broker_) {
            broker_->Stop();
        }
    }

    void StartBroker(BrokerOptions options = Options()) {
        // A failed start is reported with the simulator's own error text.
        broker_ = std::make_unique<BrokerSimulator>(std::move(options));
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
    }

    // Connects, greets with -1, takes the clientId from the welcome.
    Session& LogOn(std::chrono::milliseconds replyLimit = 5000ms) {
        // A deque keeps references to earlier sessions valid as more are added, so the Session&
        // returned here and by Channel() stays usable after a second LogOn.
        Session& session = sessions_.emplace_back();
        session.connection = std::make_unique<BrokerConnection>(WideString(kHost), broker_->Port());
        // The limit decides how long a call waits on a request that gets no answer; the
        // hanging-request case passes 150ms so each such call ends quickly.
        session.connection->SetReplyTimeLimit(replyLimit);
        // EXPECT rather than ASSERT, because the helper returns a reference. A failure is recorded
        // and the half-set session is still returned.
        EXPECT_TRUE(session.connection->Connect());
        // The main connection greets with -1. A notification connection greets with the client id
        // instead, as the debug test does.
        EXPECT_TRUE(session.connection->SendInt32Raw(-1));
        Packet welcome;
        EXPECT_TRUE(session.connection->ReceivePacket(welcome));
        // The welcome must carry message type 15 before its client id is trusted.
        EXPECT_EQ(welcome.MessageType(), 15);
        session.clientId = welcome.ClientId();
        session.channel = std::make_unique<BrokerConnectionChannel>(*session.connection);
        return session;
    }

    // The first session's: most tests need only one.
    RequestChannel& Channel() { return *sessions_.front().channel; }
    // The first session's connection, for tests that need only one session.
    BrokerConnection& Connection() { return *sessions_.front().connection; }
    std::int32_t ClientId() const { return sessions_.front().clientId; }

    std::vector<SimClient> WorldClients() const {
        std::vector<SimClient> clients;
        // The callback copies the clients out, so the test works on a snapshot taken at this
        // moment rather than on the live world.
        broker_->InspectWorld([&](const SimulatedWorld& w) { clients = w.Clients().Clients(); });
        return clients;
    }
    // A process together with the flags the world reports for it through FlagsOf; the page's
    // status and next-time cells depend on those flags.
    struct PeriodicState {
        SimPeriodicProcess process;
        std::uint32_t flags = 0;
    };
    // Keeps the world's process order. The encoding test compares row i with entry i, so this
    // order must be the page's row order.
    std::vector<PeriodicState> WorldPeriodic() const {
        std::vector<PeriodicState> states;
        broker_->InspectWorld([&](const SimulatedWorld& w) {
            for (const SimPeriodicProcess& p : w.Periodic().Processes()) {
                states.push_back({p, w.Periodic().FlagsOf(p)});
            }
        });
        return states;
    }
    // Keyed by process id, so iteration runs in ascending id order. The async tests walk rows in
    // that same order.
    std::map<std::int32_t, SimAsyncProcess> WorldAsync() const {
        std::map<std::int32_t, SimAsyncProcess> processes;
        broker_->InspectWorld([&](const SimulatedWorld& w) { processes = w.Async().Processes(); });
        return processes;
    }

    // The packets the first session sent on its main connection since the last clear.
    std::vector<Bytes> SessionRequests() const {
        // Leaves out greetings and any other session's packets. Tests clear the record before the
        // call they check, so only that call's packets remain.
        std::vector<Bytes> requests;
        for (const ReceivedRequest& r : broker_->ReceivedRequests()) {
            if (!r.greeting && r.session == ClientId()) {
                requests.push_back(r.bytes);
            }
        }
        return requests;
    }
    // A running count of requests served. Tests take differences of it to count the requests one
    // page call costs.
    std::uint64_t Served() const { return broker_->Status().requestsServed; }

    // Returns the first row whose cell in the column equals the text, or -1 when there is none.
    // Callers ASSERT on the result before using it as a row index.
    static int RowWith(const ListPage& page, int column, const std::string& text) {
        for (int row = 0; row < page.RowCount(); ++row) {
            if (testing::CellText(page, row, column) == text) {
                return row;
            }
        }
        return -1;
    }

    // Declared before sessions_, so even without TearDown the sessions would be destroyed before
    // the simulator.
    std::unique_ptr<BrokerSimulator> broker_;
    std::deque<Session> sessions_;
};

// ---------------------------------------------------------------------------------------------
// Every page in every encoding.

class PagesEncodingTest : public PagesTest, public ::testing::WithParamInterface<Encoding> {
  protected:
    void SetUp() override {
        PagesTest::SetUp();
        // A larger world than the default, large enough that, with old record versions switched
        // on, versions 0, 1 and 2 all occur; two tests assert that.
        BrokerOptions options = Options(40, 12, 20);
        options.faults = GetParam().Faults();
        StartBroker(options);
        LogOn();
    }
};

// Client types 1 to 4 show a fixed word in the user column, and any other type shows the user
// text. Type 0 marks an ordinary user client (see FirstUserClient).
std::string UserCell(std::int32_t type, const std::string& user) {
    switch (type) {
        case 1:
            return "Server monitor";
        case 2:
            return "Log viewer";
        case 3:
            return "Message type importer";
        case 4:
            return "COM client";
        default:
            return user;
    }
}

// The monitor's own session is a row but is not among the world's clients, which is why both
// counts below are clients.size() + 1.
TEST_P(PagesEncodingTest, ClientListShowsEveryClientOfTheWorld) {
    const Encoding& encoding = GetParam();
    const std::vector<SimClient> clients = WorldClients();
    // Read before the refresh. World time moves only through AdvanceWorld, so the counters the
    // page receives are the counters at this time.
    const std::int64_t now = broker_->Status().worldMicros;
    ClientListPage page;
    page.SetUpColumns(kWidths);

    ASSERT_EQ(page.Refresh(Channel(), ClientId()), static_cast<int>(clients.size()) + 1);
    ASSERT_EQ(page.RowCount(), static_cast<int>(clients.size()) + 1);

    std::set<int> versions;
    std::int32_t carriedType = 0;  // a record without a type keeps the one before it
    for (const SimClient& client : clients) {
        // Without old records every record arrives as version 2, with a type and a connect time.
        const int version = encoding.oldRecords ? client.legacyVersion : 2;
        versions.insert(version);
        // Worked case: a version-2 record of type 3 followed by a version-0 record means the
        // second shows "Message type importer" too. Since carriedType starts at 0, an untyped
        // first record shows its user text.
        const std::int32_t type = version >= 2 ? client.type : carriedType;
        carriedType = type;
        // Rows are found by id, not by position, because the page sorts them.
        const int row = RowWith(page, 0, std::to_string(client.id));
        ASSERT_GE(row, 0) << client.id;
        const std::string user = encoding.Received(client.user).ToNarrow(63);
        Cells expected = {std::to_string(client.id), encoding.ReceivedUtf8(client.address),
                          UserCell(type, user),
                          version >= 1 ? TimeText(client.connectedMicros) : TimeText(0)};
        for (int c = 0; c < SimClient::kCounterCount; ++c) {
            expected.push_back(Decimal(client.CounterAt(static_cast<SimClient::Counter>(c), now)));
        }
        EXPECT_EQ(testing::CellTexts(page, row), expected)
            << "client " << client.id << " v" << version;
    }
    if (encoding.oldRecords) {
        EXPECT_EQ(versions, (std::set<int>{0, 1, 2}));
    }

    // The monitor's own row: it connected from loopback, and it is labelled as this monitor rather
    // than as "Server monitor".
    const int own = RowWith(page, 0, std::to_string(ClientId()));
    ASSERT_GE(own, 0);
    EXPECT_EQ(testing::CellText(page, own, 1), kHost);
    EXPECT_EQ(testing::CellText(page, own, 2), "This server monitor");

    // Sorted by id, unsigned and ascending.
    for (int row = 1; row < page.RowCount(); ++row) {
        // Strictly less, so the check also proves no id appears twice.
        EXPECT_LT(std::stoul(testing::CellText(page, row - 1, 0)),
                  std::stoul(testing::CellText(page, row, 0)));
    }
}

TEST_P(PagesEncodingTest, PeriodicProcessesShowTheirScheduleAndState) {
    const Encoding& encoding = GetParam();
    const std::vector<PeriodicState> world = WorldPeriodic();
    PeriodicProcessPage page;
    page.SetUpColumns(kWidths);

    ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
    // Rows correspond one to one, and in order, with the world's processes.
    ASSERT_EQ(page.RowCount(), static_cast<int>(world.size()));
    std::set<int> versions;
    for (std::size_t i = 0; i < world.size(); ++i) {
        const SimPeriodicProcess& p = world[i].process;
        const std::uint32_t flags = world[i].flags;
        const int version = encoding.oldRecords ? p.legacyVersion : 2;
        versions.insert(version);
        // What each record version can say of the flags.
        PeriodicProcessInfo info;
        // Expected values are run through the encoding's time rule, so a zero start under legacy
        // times is expected as day 367.
        info.lastExecuted = encoding.Time(p.lastStartMicros);
        // Flag bit 2 decides whether a next time is sent at all. Without it the expected next time
        // is the zero time.
        info.nextScheduled = encoding.Time((flags & 2u) != 0 ? p.nextMicros : 0);
        // Micros converted to days. For example, 2,000,000 micros gives 2/86400.
        info.evaluationTime =
            TimeInterval(static_cast<double>(p.lastEvaluationMicros) / (86400.0 * kSecondMicros));
        info.evaluations = p.evaluations;
        // Version 2 carries every flag. Version 1 keeps bits 1 and 2. Version 0 keeps bit 1 and
        // always has bit 2 set. Flags 5 give 5, 1 and 3 for versions 2, 1 and 0.
        info.flags = version >= 2 ? flags : (flags & 1u) | (version == 1 ? flags & 2u : 2u);

        // Splits at the last backslash: "C:\a\p1" gives name "p1" and folder "C:\a". With no
        // backslash, npos + 1 wraps to 0, so both cells hold the whole path.
        const std::size_t cut = p.path.rfind(u'\\');
        const Cells expected = {
            encoding.ReceivedUtf8(p.path.substr(cut + 1)),
            encoding.ReceivedUtf8(p.path.substr(0, cut)),
            page.LastExecutedText(info).ToNarrow(),
            PeriodicProcessPage::EvaluationTimeText(info.evaluationTime).ToNarrow(),
            page.NextScheduledText(info).ToNarrow(),
            std::to_string(p.evaluations),
            page.StatusText(info).ToNarrow()};
        EXPECT_EQ(testing::CellTexts(page, static_cast<int>(i)), expected) << i << " v" << version;
        // Checked only outside legacy times, because there a zero start arrives as day 367 and is
        // shown as a date.
        if (p.lastStartMicros == 0 && !encoding.legacyTimes) {
            EXPECT_EQ(expected[2], "Never");
        }
    }
    if (encoding.oldRecords) {
        EXPECT_EQ(versions, (std::set<int>{0, 1, 2}));
    }
}

TEST_P(PagesEncodingTest, AsyncProcessesShowEveryCell) {
    const Encoding& encoding = GetParam();
    const std::map<std::int32_t, SimAsyncProcess> world = WorldAsync();
    // Indexed by the world's state number, 0 to 4, in the order the page names states.
    static const char* const kWords[] = {"Undefined", "Waiting", "Running", "Complete", "Error"};
    AsyncProcessPage page;
    page.SetUpColumns(kWidths);
    // Taken before the refresh, so the difference below counts only the requests the refresh cost.
    const std::uint64_t served = Served();

    ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
    ASSERT_EQ(page.RowCount(), static_cast<int>(world.size()));
    // The list, then seven requests per process.
    EXPECT_EQ(Served() - served, 1 + 7 * world.size());
    int row = 0;
    // The map's ascending id order is the order the rows are expected in.
    for (const auto& [id, p] : world) {
        const Cells expected = {std::to_string(id),
                                encoding.ReceivedUtf8(p.object),
                                encoding.ReceivedUtf8(p.operation),
                                kWords[p.state],
                                encoding.AsyncTimeText(p.startMicros),
                                encoding.AsyncTimeText(p.endMicros),
                                Cleaned(encoding.ReceivedUtf8(p.returnValue)),
                                Cleaned(encoding.ReceivedUtf8(p.message))};
        // The row counter moves in step with the map, so any extra or reordered row shows up as a
        // mismatch.
        EXPECT_EQ(testing::CellTexts(page, row++), expected) << id;
    }
}

TEST_P(PagesEncodingTest, DebugMessagesArriveOnTheNotificationConnection) {
    // A second connection for the same session. It greets with the client id, and debug
    // notifications then arrive on it.
    BrokerConnection notifications(WideString(kHost), broker_->Port());
    notifications.SetReplyTimeLimit(5000ms);
    ASSERT_TRUE(notifications.Connect());
    ASSERT_TRUE(notifications.SendInt32Raw(ClientId()));
    // Waits until the simulator counts this notification connection. A message pushed before that
    // could be sent before the connection is known.
    ASSERT_TRUE(broker_->WaitFor(
        [&](const SimulatorStatus& status) {
            for (const auto& session : status.sessions) {
                if (session.clientId == ClientId()) {
                    return session.notificationConnections == 1;
                }
            }
            // The session is not listed yet, so the wait goes on.
            return false;
        },
        5000ms));

    struct Case {
        DebugMessage message;
        std::string client;
        std::string text;
    };
    // The client cell is "id - name" except when the id is 0, where only the name shows. A CR LF
    // pair becomes a single literal \n and a tab a literal \t. An empty name still keeps "7 - ".
    // Level 9 has no image.
    const Case cases[] = {
        {{u"Broker", 0, 1, u"plain"}, "Broker", "plain"},
        {{u"importer", 12, 3, u"x\r\ny\tz"}, "12 - importer", "x\\ny\\tz"},
        {{u"j\u00FCrgen", 65535, 4, u"line\none"}, "65535 - j\u00FCrgen", "line\\none"},
        {{u"", 7, 9, u"level above four"}, "7 - ", "level above four"},
    };
    // A file per encoding, so the parameterized runs never share one. It is removed before the
    // test and again after.
    const std::string file =
        ::testing::TempDir() + "pages-debug-" + std::string(GetParam().name) + ".txt";
    std::remove(file.c_str());
    DebugMessagePage page;
    page.SetUpColumns(kWidths);
    DebugMessagePage::Settings settings;
    // Adding at the end keeps rows in push order; the row-by-row comparison against cases relies
    // on that.
    settings.addAtEnd = true;
    settings.outputToFile = true;
    settings.outputFileName = WideString::FromUtf8(file);
    for (const Case& c : cases) {
        broker_->PushDebugMessage(c.message);
        Packet notification;
        // Each push must produce exactly one notification, read here before the next push.
        ASSERT_TRUE(notifications.ReceivePacket(notification));
        ASSERT_EQ(notification.MessageType(), DebugMessagePage::kNotificationType);
        ASSERT_TRUE(page.AddMessage(notification, settings));
    }
    ASSERT_EQ(page.RowCount(), static_cast<int>(std::size(cases)));
    std::ifstream in(file, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    std::string lines;
    for (int row = 0; row < page.RowCount(); ++row) {
        const Case& c = cases[row];
        EXPECT_EQ(testing::CellText(page, row, 0), c.client) << row;
        EXPECT_EQ(testing::CellText(page, row, 2), c.text) << row;
        // Levels 0 to 4 use their level number as the image index; any higher level has no image.
        EXPECT_EQ(page.RowImage(row),
                  c.message.level < 5 ? static_cast<int>(c.message.level) : ListPage::kNoImage);
        // Each file line is the column-1 cell and the escaped text, both quoted, joined by a
        // semicolon and ended with CR LF. The column-1 text is taken from the page itself, not
        // predicted.
        lines += "\"" + testing::CellText(page, row, 1) + "\";\"" + c.text + "\"\r\n";
    }
    EXPECT_EQ(written.str(), lines);
    std::remove(file.c_str());
}

// Test names come from the parameter's name, so they must be unique.
INSTANTIATE_TEST_SUITE_P(Encodings, PagesEncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A reply that goes wrong: every page call fails as a failed request should, and the stream,
// now out of step, is marked broken so that the next exchange reconnects.

struct ReplyFault {
    // Used as the test name suffix and by PrintTo.
    const char* name;
    // Sets one fault on fault settings that otherwise keep their defaults.
    void (*apply)(FaultSettings&);
    // Garbage and oversized frames are answered at once. A hanging request is never answered, so
    // its short limit lets each call time out quickly.
    std::chrono::milliseconds replyLimit;
};

const ReplyFault kReplyFaults[] = {
    {"GarbageFrame", [](FaultSettings& f) { f.replyFrames = FrameFault::kGarbage; }, 5000ms},
    {"OversizedFrame", [](FaultSettings& f) { f.replyFrames = FrameFault::kOversized; }, 5000ms},
    {"HangingRequest", [](FaultSettings& f) { f.hangRequests = true; }, 150ms},
};

void PrintTo(const ReplyFault& fault, std::ostream* out) {
    *out << fault.name;
}

class PagesReplyFaultTest : public PagesTest, public ::testing::WithParamInterface<ReplyFault> {};

// One page call: prepared on a healthy session, then run once the replies go wrong.
struct FailingCall {
    const char* name;
    // Fills the page (and selects a row) on a healthy session.
    std::function<void(ListPage&, RequestChannel&, std::int32_t)> prepare;
    // Returns whether the call succeeded. For the client list, success means at least one row came
    // back.
    std::function<bool(ListPage&, RequestChannel&, std::int32_t)> run;
    // Builds the page already set up with kWidths.
    std::function<std::unique_ptr<ListPage>()> makePage;
    bool rowsStay;  // an operation leaves the rows; a refresh empties them
};

template <typename Page>
std::unique_ptr<ListPage> Make() {
    auto page = std::make_unique<Page>();
    page->SetUpColumns(kWidths);
    return page;
}

void RefreshAndSelectFirst(ListPage& page, RequestChannel& channel, std::int32_t clientId) {
    // Dispatches on the page's dynamic type. A page of any other type is left empty and
    // unselected.
    if (auto* clients = dynamic_cast<ClientListPage*>(&page)) {
        clients->Refresh(channel, clientId);
        // Another client than the monitor itself.
        for (int row = 0; row < clients->RowCount(); ++row) {
            if (testing::CellText(*clients, row, 0) != std::to_string(clientId)) {
                clients->SetRowSelected(row, true);
                return;
            }
        }
    } else if (auto* periodic = dynamic_cast<PeriodicProcessPage*>(&page)) {
        periodic->Refresh(channel, clientId);
        // Periodic and async pages select row 0, whatever process it holds.
        periodic->SetRowSelected(0, true);
    } else if (auto* async = dynamic_cast<AsyncProcessPage*>(&page)) {
        async->Refresh(channel, clientId);
        async->SetRowSelected(0, true);
    }
}

const FailingCall kFailingCalls[] = {
    {"ClientListRefresh", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         return static_cast<ClientListPage&>(p).Refresh(c, id) > 0;
     },
     Make<ClientListPage>, false},
    {"Disconnect", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         // Takes the channel by pointer, unlike the other operations.
         return static_cast<ClientListPage&>(p).DisconnectSelected(&c, id);
     },
     Make<ClientListPage>, true},
    {"PeriodicRefresh", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         return static_cast<PeriodicProcessPage&>(p).Refresh(c, id);
     },
     Make<PeriodicProcessPage>, false},
    {"PeriodicStop", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         return static_cast<PeriodicProcessPage&>(p).StopSelected(c, id);
     },
     Make<PeriodicProcessPage>, true},
    {"PeriodicStart", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         return static_cast<PeriodicProcessPage&>(p).StartProcess(c, id, u"C:\\New\\one.prc");
     },
     Make<PeriodicProcessPage>, true},
    {"PeriodicDisableAll", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         return static_cast<PeriodicProcessPage&>(p).SetAllEnabled(c, id, false);
     },
     Make<PeriodicProcessPage>, true},
    {"AsyncRefresh", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t id) {
         return static_cast<AsyncProcessPage&>(p).Refresh(c, id);
     },
     Make<AsyncProcessPage>, false},
    {"AsyncStop", RefreshAndSelectFirst,
     [](ListPage& p, RequestChannel& c, std::int32_t) {
         // StopSelected takes no client id, so the id is ignored.
         return static_cast<AsyncProcessPage&>(p).StopSelected(c);
     },
     Make<AsyncProcessPage>, true},
};

TEST_P(PagesReplyFaultTest, EveryPageCallFailsAndTheStreamIsMarkedBroken) {
    // A small world keeps each of the eight calls below quick.
    StartBroker(Options(10, 4, 6));
    FaultSettings faults;
    GetParam().apply(faults);
    for (const FailingCall& call : kFailingCalls) {
        SCOPED_TRACE(call.name);
        // Replies stay healthy while logging on and preparing the page; the fault is switched on
        // only for the call under test.
        broker_->SetFaults({});
        // A fresh session for every call, because the previous one was left broken and then
        // closed.
        Session& session = LogOn(GetParam().replyLimit);
        std::unique_ptr<ListPage> page = call.makePage();
        call.prepare(*page, *session.channel, session.clientId);
        const int rowsBefore = page->RowCount();
        // At least one row is needed, or a kept page could not be told from an emptied one.
        ASSERT_GT(rowsBefore, 0);
        // A copy of every row's texts, taken to show that a failed operation changes nothing.
        const std::vector<Cells> before = [&] {
            std::vector<Cells> rows;
            for (int r = 0; r < page->RowCount(); ++r) {
                rows.push_back(testing::CellTexts(*page, r));
            }
            return rows;
        }();

        broker_->SetFaults(faults);
        EXPECT_FALSE(call.run(*page, *session.channel, session.clientId));
        // The socket stays open; only the stream is marked broken, so the next exchange reconnects
        // instead of reusing it.
        EXPECT_TRUE(session.connection->IsConnected());
        EXPECT_TRUE(session.connection->IsBroken());
        if (call.rowsStay) {
            ASSERT_EQ(page->RowCount(), rowsBefore);
            for (int r = 0; r < rowsBefore; ++r) {
                EXPECT_EQ(testing::CellTexts(*page, r), before[static_cast<std::size_t>(r)]);
            }
        } else {
            // A failed refresh leaves the page empty rather than showing old rows.
            EXPECT_EQ(page->RowCount(), 0);
        }
        // The same call again sends nothing on the stream out of step.
        broker_->ClearReceivedRequests();
        EXPECT_FALSE(call.run(*page, *session.channel, session.clientId));
        for (const ReceivedRequest& r : broker_->ReceivedRequests()) {
            // No packet from this session may reach the simulator while the stream is marked
            // broken.
            EXPECT_NE(r.session, session.clientId);
        }
        // Closed so the next call's session does not share the simulator with it.
        session.connection->Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, PagesReplyFaultTest, ::testing::ValuesIn(kReplyFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The requests as the broker receives them, written out by hand.

Bytes Body(std::initializer_list<std::int32_t> values) {
    // Each value is written as 4 little-endian bytes. Negative values keep their bit pattern, so
    // -1 is FF FF FF FF.
    Bytes body;
    for (std::int32_t v : values) {
        Le32(body, static_cast<std::uint32_t>(v));
    }
    return body;
}

Bytes PathBody(const std::u16string& path, std::optional<std::int32_t> code = std::nullopt) {
    // Every path body starts with the value 1, then the path string, then an optional operation
    // code.
    Bytes body = Body({1});
    Str(body, path);
    if (code) {
        Le32(body, static_cast<std::uint32_t>(*code));
    }
    return body;
}

// A process list request and one information request per process.
std::vector<Bytes> PeriodicRefreshRequests(std::int32_t clientId,
                                           const std::vector<std::u16string>& paths) {
    // The list request carries the client id in both header and body. Each information request
    // that follows has client 0 in its header and one path, in world order.
    std::vector<Bytes> packets = {ExpectedPacket(clientId, 7, 99, Body({1, clientId}))};
    for (const auto& path : paths) {
        packets.push_back(ExpectedPacket(0, 7, 89, PathBody(path)));
    }
    return packets;
}

class PagesRequestTest;

struct RequestCase {
    const char* name;
    // Fills and selects on the page before the recording starts.
    std::function<void(PagesRequestTest&)> prepare;
    std::function<void(PagesRequestTest&)> run;
    // Built from the world as it is once the call is done.
    std::function<std::vector<Bytes>(PagesRequestTest&)> expected;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class PagesRequestTest : public PagesTest, public ::testing::WithParamInterface<RequestCase> {
  public:
    // Short names for the case lambdas, which only hold a PagesRequestTest&.
    RequestChannel& Ch() { return Channel(); }
    std::int32_t Id() const { return ClientId(); }
    std::vector<std::u16string> Paths() const {
        std::vector<std::u16string> paths;
        for (const auto& state : WorldPeriodic()) {
            paths.push_back(state.process.path);
        }
        return paths;
    }
    std::vector<std::int32_t> AsyncIds() const {
        std::vector<std::int32_t> ids;
        for (const auto& entry : WorldAsync()) {
            ids.push_back(entry.first);
        }
        return ids;
    }
    // The id of the first world client of type 0, or -1 when the world has none.
    std::int32_t FirstUserClient() const {
        for (const SimClient& client : WorldClients()) {
            if (client.type == 0) {
                return client.id;
            }
        }
        return -1;
    }
    // With all set, the process list is fetched first, then every path gets the operation code.
    // Otherwise only the first path does, which matches row 0 only while page order is world
    // order. Either way a full refresh follows.
    std::vector<Bytes> PeriodicOperation(std::int32_t code, bool all) const {
        std::vector<Bytes> packets;
        if (all) {
            packets.push_back(ExpectedPacket(Id(), 7, 99, Body({1, Id()})));
        }
        const std::vector<std::u16string> paths = Paths();
        for (const auto& path : paths) {
            // Comparing by value: a later process with the same path as the first would match too.
            if (all || path == paths.front()) {
                packets.push_back(ExpectedPacket(0, 7, 72, PathBody(path, code)));
            }
        }
        for (Bytes& packet : PeriodicRefreshRequests(Id(), paths)) {
            packets.push_back(std::move(packet));
        }
        return packets;
    }

    // Pages kept on the fixture, so prepare, run and expected all see the same page state.
    ClientListPage clients;
    PeriodicProcessPage periodic;
    AsyncProcessPage async;
};

void SelectPeriodic(PagesRequestTest& t) {
    // The refresh happens before recording starts, so only the operation and what follows it are
    // compared.
    t.periodic.Refresh(t.Ch(), t.Id());
    t.periodic.SetRowSelected(0, true);
}

void SelectAsync(PagesRequestTest& t) {
    t.async.Refresh(t.Ch(), t.Id());
    t.async.SetRowSelected(0, true);
}

const RequestCase kRequestCases[] = {
    {"ClientList", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) { t.clients.Refresh(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) {
         const std::int32_t id = t.Id();
         // One packet: message type 3, subtype 0, body 1 and the own id.
         return std::vector<Bytes>{ExpectedPacket(id, 3, 0, Body({1, id}))};
     }},
    {"Disconnect",
     [](PagesRequestTest& t) {
         auto& page = t.clients;
         // Selects an ordinary user client, never the monitor's own row.
         page.Refresh(t.Ch(), t.Id());
         page.SetRowSelected(PagesTest::RowWith(page, 0, std::to_string(t.FirstUserClient())),
                             true);
     },
     [](PagesRequestTest& t) { t.clients.DisconnectSelected(&t.Ch(), t.Id()); },
     [](PagesRequestTest& t) {
         const std::int32_t id = t.Id();
         // The target id is read from the selected row after the call. The body is 1, the own id,
         // then the disconnected client's id.
         return std::vector<Bytes>{ExpectedPacket(
             id, 30, 0,
             Body({1, id, std::stoi(testing::CellText(t.clients, *t.clients.SelectedRow(), 0))}))};
     }},
    {"PeriodicRefresh", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) { t.periodic.Refresh(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) { return PeriodicRefreshRequests(t.Id(), t.Paths()); }},
    {"PeriodicStart", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) {
         // The path holds a non-ASCII character, so the string's wire form is checked too.
         t.periodic.StartProcess(t.Ch(), t.Id(), u"C:\\Jobs\\Nightly \u00C4rger.prc");
     },
     [](PagesRequestTest& t) {
         // A start has no list request ahead of it. The operation, with code 0, is followed
         // directly by a full refresh.
         std::vector<Bytes> packets = {
             ExpectedPacket(0, 7, 72, PathBody(u"C:\\Jobs\\Nightly \u00C4rger.prc", 0))};
         for (Bytes& packet : PeriodicRefreshRequests(t.Id(), t.Paths())) {
             packets.push_back(std::move(packet));
         }
         return packets;
     }},
    {"PeriodicStop", SelectPeriodic,
     [](PagesRequestTest& t) { t.periodic.StopSelected(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) { return t.PeriodicOperation(1, false); }},
    {"PeriodicEnable", SelectPeriodic,
     [](PagesRequestTest& t) { t.periodic.EnableSelected(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) { return t.PeriodicOperation(3, false); }},
    {"PeriodicDisable", SelectPeriodic,
     [](PagesRequestTest& t) { t.periodic.DisableSelected(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) { return t.PeriodicOperation(4, false); }},
    {"PeriodicStopAll", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) { t.periodic.StopAll(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) { return t.PeriodicOperation(1, true); }},
    {"PeriodicEnableAll", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) { t.periodic.SetAllEnabled(t.Ch(), t.Id(), true); },
     [](PagesRequestTest& t) { return t.PeriodicOperation(3, true); }},
    {"PeriodicDisableAll", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) { t.periodic.SetAllEnabled(t.Ch(), t.Id(), false); },
     [](PagesRequestTest& t) { return t.PeriodicOperation(4, true); }},
    {"AsyncRefresh", [](PagesRequestTest&) {},
     [](PagesRequestTest& t) { t.async.Refresh(t.Ch(), t.Id()); },
     [](PagesRequestTest& t) {
         // The list request has an empty body and the own id in its header. Each process then
         // costs seven requests with client 0 in the header.
         std::vector<Bytes> packets = {ExpectedPacket(t.Id(), 7, 144, {})};
         for (std::int32_t id : t.AsyncIds()) {
             // State, then the cells in column order; state and return value carry a 0.
             packets.push_back(ExpectedPacket(0, 7, 137, Body({id, 0})));
             packets.push_back(ExpectedPacket(0, 7, 135, Body({id})));
             packets.push_back(ExpectedPacket(0, 7, 136, Body({id})));
             packets.push_back(ExpectedPacket(0, 7, 141, Body({id})));
             packets.push_back(ExpectedPacket(0, 7, 142, Body({id})));
             packets.push_back(ExpectedPacket(0, 7, 139, Body({id, 0})));
             packets.push_back(ExpectedPacket(0, 7, 140, Body({id})));
         }
         return packets;
     }},
    {"AsyncStop", SelectAsync, [](PagesRequestTest& t) { t.async.StopSelected(t.Ch()); },
     [](PagesRequestTest& t) {
         // The stopped process is the one in row 0. A stop sends its id alone, and no refresh
         // follows.
         const std::int32_t id = std::stoi(testing::CellText(t.async, 0, 0));
         return std::vector<Bytes>{ExpectedPacket(0, 7, 145, Body({id}))};
     }},
};

TEST_P(PagesRequestTest, RequestsAreByteExact) {
    // A small world keeps the expected packet lists short.
    StartBroker(Options(6, 3, 3));
    LogOn();
    GetParam().prepare(*this);
    // Everything the prepare step sent is dropped, leaving only the call under test.
    broker_->ClearReceivedRequests();
    GetParam().run(*this);
    // Built after the call, so the world's paths and ids are as the call left them.
    const std::vector<Bytes> expected = GetParam().expected(*this);
    // An empty expectation would let a call that sends nothing pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SessionRequests(), expected);
}

INSTANTIATE_TEST_SUITE_P(Requests, PagesRequestTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Operations, and the next refresh showing what they did.

TEST_F(PagesTest, ADisconnectedClientIsGoneFromTheNextList) {
    // Options(12, 1, 1): twelve simulated clients, one process of each kind.
    StartBroker(Options(12, 1, 1));
    LogOn();
    // A second monitor on the same simulator. Channel() and ClientId() still refer to the first
    // session.
    const std::int32_t other = LogOn().clientId;  // another monitor of the same broker
    ClientListPage page;
    page.SetUpColumns(kWidths);

    struct Target {
        const char* name;
        // Evaluated inside the loop after each refresh, so it reads the world as it is at that
        // step.
        std::function<std::string()> id;
        const char* user;  // nullptr: not checked
    };
    const Target targets[] = {
        {"SimulatedClient", [&] { return std::to_string(WorldClients().front().id); }, nullptr},
        {"OtherMonitor", [&] { return std::to_string(other); }, "Server monitor"},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        // The row count before the disconnect, which the next refresh must reduce by one.
        const int rows = page.Refresh(Channel(), ClientId());
        const std::string id = target.id();
        const int row = RowWith(page, 0, id);
        ASSERT_GE(row, 0);
        if (target.user != nullptr) {
            EXPECT_EQ(testing::CellText(page, row, 2), target.user);
        }
        page.SetRowSelected(row, true);
        // Allowed for both targets, since neither is the monitor's own row.
        ASSERT_TRUE(page.CanDisconnect(ClientId()));
        ASSERT_TRUE(page.DisconnectSelected(&Channel(), ClientId()));
        EXPECT_EQ(page.Refresh(Channel(), ClientId()), rows - 1);
        EXPECT_EQ(RowWith(page, 0, id), -1);
        EXPECT_EQ(page.SelectedCount(), 0);  // the selected client went with its row
    }
    // The other monitor's session ended: the broker closed its main connection.
    Packet nothing;
    // The second session is the other monitor. A read on its main connection fails because the
    // simulator closed it.
    EXPECT_FALSE(sessions_[1].connection->ReceivePacket(nothing));
    // The monitor's own row can be selected but not disconnected.
    page.SetRowSelected(RowWith(page, 0, std::to_string(ClientId())), true);
    // The own row can be selected, but CanDisconnect refuses it.
    EXPECT_FALSE(page.CanDisconnect(ClientId()));
}

TEST_F(PagesTest, ASelectedClientStaysSelectedAcrossRefreshes) {
    // Thirty clients, so that row 7 exists.
    StartBroker(Options(30, 1, 1));
    LogOn();
    ClientListPage page;
    page.SetUpColumns(kWidths);
    page.Refresh(Channel(), ClientId());
    // The id in row 7 is remembered to check the selection against later.
    const std::string id = testing::CellText(page, 7, 0);
    page.SetRowSelected(7, true);
    // Moves world time so the refresh brings changed counters while the ids stay the same.
    broker_->AdvanceWorld(std::chrono::seconds(5));
    page.Refresh(Channel(), ClientId());
    ASSERT_EQ(page.SelectedCount(), 1);
    EXPECT_EQ(testing::CellText(page, *page.SelectedRow(), 0), id);
    // Applied by client id: the row stays where it was.
    EXPECT_EQ(page.SelectedRow(), 7);
}

// One process followed from its start through a stop (two phases of world time) to being
// disabled and enabled again, the row staying selected all along.
TEST_F(PagesTest, PeriodicOperationsShowInTheNextRefresh) {
    StartBroker(Options(1, 3, 1));
    LogOn();
    PeriodicProcessPage page;
    page.SetUpColumns(kWidths);
    const std::u16string path = u"C:\\Test\\watched.prc";
    using Op = std::function<bool(PeriodicProcessPage&, RequestChannel&, std::int32_t)>;
    // A plain refresh, used for steps where only world time moves.
    const Op refresh = [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
        return p.Refresh(c, id);
    };
    struct Step {
        const char* name;
        Op op;
        std::chrono::seconds advanceFirst;
        const char* status;
        const char* next;  // nullptr: the next scheduled time
        const char* evaluations;
    };
    // Start runs the process. Stop leaves it waiting. After one second it still waits; after a
    // second one it is idle with one evaluation. Disable and Enable then only toggle its
    // scheduling.
    const Step steps[] = {
        {"Start",
         [&](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.StartProcess(c, id, WideString(std::u16string_view(path)));
         },
         0s, "Running", "<Running>", "0"},
        {"Stop",
         [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.StopSelected(c, id);
         },
         0s, "Waiting to stop", "<Waiting to stop>", "0"},
        {"StoppingPhase", refresh, 1s, "Waiting to stop", "<Running>", "0"},
        {"Stopped", refresh, 1s, "Idle", nullptr, "1"},
        {"Disable",
         [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.DisableSelected(c, id);
         },
         0s, "Disabled", "Not scheduled to run", "1"},
        {"Enable",
         [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.EnableSelected(c, id);
         },
         0s, "Idle", nullptr, "1"},
    };
    // Zero marks the first step, after which the start time is recorded and the row selected once.
    // The selection is never set again.
    std::int64_t startedAt = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        broker_->AdvanceWorld(step.advanceFirst);
        ASSERT_TRUE(step.op(page, Channel(), ClientId()));
        const int row = RowWith(page, 0, "watched.prc");
        ASSERT_GE(row, 0);
        if (startedAt == 0) {
            startedAt = broker_->Status().worldMicros;
            // Selected once here. Every later step then checks that the refresh kept the selection
            // on the same path.
            page.SetRowSelected(row, true);
        }
        EXPECT_EQ(page.SelectedPath()->Text(), path);
        // The started process is expected to be the world's last one.
        const SimPeriodicProcess watched = WorldPeriodic().back().process;
        ASSERT_EQ(watched.path, path);
        EXPECT_EQ(testing::CellText(page, row, 1), "C:\\Test");
        // The last-executed cell keeps the start time through every later step.
        EXPECT_EQ(testing::CellText(page, row, 2), TimeText(startedAt));
        EXPECT_EQ(testing::CellText(page, row, 4),
                  step.next ? step.next : TimeText(watched.nextMicros));
        EXPECT_EQ(testing::CellText(page, row, 5), step.evaluations);
        EXPECT_EQ(testing::CellText(page, row, 6), step.status);
    }
    // The evaluation took the two one-second advances between Stop and Stopped.
    EXPECT_EQ(testing::CellText(page, RowWith(page, 0, "watched.prc"), 3), "00:00:02");
}

TEST_F(PagesTest, OperationsOnAllProcessesShowInTheNextRefresh) {
    // Ten processes, plus the two started below, gives twelve rows.
    StartBroker(Options(1, 10, 1));
    LogOn();
    PeriodicProcessPage page;
    page.SetUpColumns(kWidths);
    // Two running processes among idle ones.
    ASSERT_TRUE(page.StartProcess(Channel(), ClientId(), u"C:\\Test\\a.prc"));
    ASSERT_TRUE(page.StartProcess(Channel(), ClientId(), u"C:\\Test\\b.prc"));

    struct Case {
        const char* name;
        std::function<bool(PeriodicProcessPage&, RequestChannel&, std::int32_t)> op;
        // The status each process shows afterwards, from its state before.
        std::function<std::string(const SimPeriodicProcess&)> status;
    };
    // Run in this order: DisableAll, then EnableAll, then StopAll. The two started processes stay
    // running through the first two, so they are the ones that end up waiting to stop.
    const Case cases[] = {
        {"DisableAll",
         [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.SetAllEnabled(c, id, false);
         },
         [](const SimPeriodicProcess& before) {
             return before.running ? "Waiting to be disabled" : "Disabled";
         }},
        {"EnableAll",
         [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.SetAllEnabled(c, id, true);
         },
         [](const SimPeriodicProcess& before) { return before.running ? "Running" : "Idle"; }},
        {"StopAll",
         [](PeriodicProcessPage& p, RequestChannel& c, std::int32_t id) {
             return p.StopAll(c, id);
         },
         [](const SimPeriodicProcess& before) {
             return before.running ? "Waiting to stop" : "Idle";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world state taken before each operation decides each row's expected status.
        const std::vector<PeriodicState> before = WorldPeriodic();
        ASSERT_TRUE(c.op(page, Channel(), ClientId()));
        ASSERT_EQ(page.RowCount(), static_cast<int>(before.size()));
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(testing::CellText(page, static_cast<int>(i), 6), c.status(before[i].process))
                << i;
        }
    }
    // Counts the rows still waiting to stop.
    const auto stopping = [&] {
        int n = 0;
        for (int row = 0; row < page.RowCount(); ++row) {
            n += testing::CellText(page, row, 6) == "Waiting to stop" ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(stopping(), 2);
    // Two seconds, the same time a stop took in the single-process test.
    broker_->AdvanceWorld(2s);
    ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
    EXPECT_EQ(stopping(), 0);
}

TEST_F(PagesTest, ProcessesDisabledByConfigurationRefuseAStart) {
    StartBroker(Options(1, 5, 1));
    LogOn();
    // Disables every periodic process on the simulator's side, not through the page.
    broker_->SetAllPeriodicDisabled(true);
    PeriodicProcessPage page;
    page.SetUpColumns(kWidths);
    ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
    ASSERT_EQ(page.RowCount(), 5);
    for (int row = 0; row < page.RowCount(); ++row) {
        // Disabled by configuration, no next time is shown and the status points at the
        // configuration.
        EXPECT_EQ(testing::CellText(page, row, 4), "Not scheduled to run");
        EXPECT_EQ(testing::CellText(page, row, 6),
                  "All processes are disabled - check Broker Configuration");
    }
    const std::uint64_t served = Served();
    EXPECT_FALSE(page.StartProcess(Channel(), ClientId(), u"C:\\Test\\refused.prc"));
    // Only the start request was served; a refused start is not followed by a refresh.
    EXPECT_EQ(Served() - served, 1u);  // no refresh after a refused start
    // The rows from the refresh before the refused start are still there.
    EXPECT_EQ(page.RowCount(), 5);
}

TEST_F(PagesTest, AsyncStopEndsAWaitingOrRunningProcessOnly) {
    // Thirty asynchronous processes, so each of the three states below occurs; the assert in the
    // loop stops the test otherwise.
    StartBroker(Options(1, 1, 30));
    LogOn();
    AsyncProcessPage page;
    page.SetUpColumns(kWidths);
    struct Case {
        std::int32_t state;
        bool stops;
        const char* statusAfter;
    };
    const Case cases[] = {
        {SimAsyncProcess::kWaiting, true, "Error"},
        {SimAsyncProcess::kRunning, true, "Error"},
        {SimAsyncProcess::kComplete, false, "Complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        std::string id;
        // Takes the lowest id in the wanted state.
        for (const auto& [processId, process] : WorldAsync()) {
            if (process.state == c.state) {
                id = std::to_string(processId);
                break;
            }
        }
        ASSERT_FALSE(id.empty()) << "the world has no process in this state";
        ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
        const int row = RowWith(page, 0, id);
        ASSERT_GE(row, 0);
        page.SetRowSelected(row, true);
        // Only waiting and running processes can be stopped. A complete one refuses, and its state
        // stays.
        EXPECT_EQ(page.StopSelected(Channel()), c.stops);
        ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
        // The same row index is reused after the refresh, which holds because ids stay the same
        // and rows are ordered by id.
        EXPECT_EQ(testing::CellText(page, row, 3), c.statusAfter);
        if (c.stops) {
            // A stopped process shows return value "0" and the stop message, its line breaks
            // already removed.
            EXPECT_EQ(testing::CellText(page, row, 6), "0");
            EXPECT_EQ(testing::CellText(page, row, 7),
                      "Stopped on request of a server monitor;no changes were saved");
        }
        // The selection survives the refresh on the same row.
        EXPECT_EQ(page.SelectedRow(), row);
    }
    // Without a selected row the stop asks for process 0, which the broker does not know.
    page.ClearSelection();
    EXPECT_FALSE(page.StopSelected(Channel()));
}

TEST_F(PagesTest, HiddenAsyncProcessesCostOnlyTheirStateRequest) {
    StartBroker(Options(1, 1, 30));
    LogOn();
    AsyncProcessPage page;
    page.SetUpColumns(kWidths);
    // Hides waiting processes.
    page.ToggleWaiting();
    // Hides complete processes.
    page.ToggleComplete();
    const std::map<std::int32_t, SimAsyncProcess> world = WorldAsync();
    std::size_t shown = 0;
    for (const auto& entry : world) {
        const std::int32_t state = entry.second.state;
        shown += state == SimAsyncProcess::kWaiting || state == SimAsyncProcess::kComplete ? 0 : 1;
    }
    // At least one process must be hidden, or the cost check below would not show any saving.
    ASSERT_LT(shown, world.size());
    const std::uint64_t served = Served();
    ASSERT_TRUE(page.Refresh(Channel(), ClientId()));
    EXPECT_EQ(page.RowCount(), static_cast<int>(shown));
    // The list request, one state request per process, then six more requests per shown process.
    // With 30 processes of which 12 are shown: 1 + 30 + 72 = 103.
    EXPECT_EQ(Served() - served, 1 + world.size() + 6 * shown);
    for (int row = 0; row < page.RowCount(); ++row) {
        EXPECT_NE(testing::CellText(page, row, 3), "Waiting");
        // Hidden states never reach the rows.
        EXPECT_NE(testing::CellText(page, row, 3), "Complete");
    }
}

// ---------------------------------------------------------------------------------------------
// A scripted broker on loopback, for replies the simulator never makes.

class ScriptedBroker {
  public:
    // One scripted reply. Reply k answers request k, and requests beyond the script get no reply.
    struct Step {
        Bytes reply;
        // Sent only once the next request has come in, ahead of that request's own reply.
        bool late = false;
    };

    explicit ScriptedBroker(std::vector<Step> steps) : steps_(std::move(steps)) {
        // A zeroed port in the address lets bind pick a free port, which getsockname then reads
        // back.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // On any failure the port stays 0 and no thread runs; the connection test then fails
            // to connect.
            return;
        }
        port_ = ntohs(address.sin_port);
        // Serves one connection on its own thread.
        thread_ = std::thread([this] { Serve(); });
    }
    // Joins before closing the listener, so the thread never polls a closed socket.
    ~ScriptedBroker() {
        Join();
        ::close(listener_);
    }

    int Port() const { return port_; }
    // Complete once the monitor has closed its end.
    std::vector<Bytes> Requests() {
        // The thread ends when the monitor closes its end or after 5 seconds without data, so the
        // list is complete only after the join.
        Join();
        return requests_;
    }

  private:
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Reads exactly n bytes, waiting up to 5 seconds for each chunk. It returns false on a
    // timeout, an error or a closed peer.
    static bool ReadExact(int fd, std::uint8_t* at, std::size_t n) {
        while (n > 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) {
                return false;
            }
            const ssize_t k = ::recv(fd, at, n, 0);
            if (k <= 0) {
                return false;
            }
            at += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
    static void Send(int fd, const Bytes& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Serve() {
        // Waits up to 5 seconds for the monitor to connect.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            return;
        }
        const int fd = ::accept(listener_, nullptr, nullptr);
        std::optional<Bytes> held;
        for (std::size_t k = 0;; ++k) {
            Bytes request(PacketHeader::kSize);
            if (!ReadExact(fd, request.data(), request.size())) {
                break;
            }
            // The body length is bytes 8 to 11 of the header, little-endian: 10 00 00 00 gives 16.
            // Byte 11 is cast before shifting by 24 so the shift is done in unsigned arithmetic.
            const std::uint32_t length = request[8] | request[9] << 8 | request[10] << 16 |
                                         static_cast<std::uint32_t>(request[11]) << 24;
            // A length above 1 MiB ends the session rather than being read.
            if (length > 1u << 20) {
                break;
            }
            request.resize(PacketHeader::kSize + length);
            if (!ReadExact(fd, request.data() + PacketHeader::kSize, length)) {
                break;
            }
            requests_.push_back(std::move(request));
            // A held late reply goes out first, so the monitor sees it ahead of the reply to the
            // request just received.
            if (held) {
                Send(fd, *held);
                held.reset();
            }
            if (k < steps_.size()) {
                if (steps_[k].late) {
                    // Held back until the next request has come in.
                    held = steps_[k].reply;
                } else {
                    Send(fd, steps_[k].reply);
                }
            }
        }
        ::close(fd);
    }

    std::vector<Step> steps_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<Bytes> requests_;
};

// A reply packet as a broker sends it.
Bytes ReplyBytes(std::uint16_t messageType, std::uint16_t subType, const Bytes& body) {
    // Client 0 in the header, as every broker reply here carries.
    return ExpectedPacket(0, messageType, subType, body);
}

// A body holding a single string.
Bytes StringBody(std::u16string_view text) {
    Bytes body;
    Str(body, text);
    return body;
}

// A client record of version 0: tag, id, address, user, five counters.
void Record0(Bytes& body, std::uint16_t id, std::u16string_view user) {
    // Tag byte 0, then a 16-bit id, then counters 1 to 5. A page showing them in column order
    // therefore shows "1" to "5".
    body.push_back(0);
    Le16(body, id);
    Str(body, u"10.0.0.1");
    Str(body, user);
    for (std::uint32_t counter = 1; counter <= 5; ++counter) {
        Le32(body, counter);
    }
}

TEST(PagesScriptedTest, AClientCountBeyondTheBodyStopsAtItsEnd) {
    struct Case {
        const char* name;
        std::uint32_t count;
        bool cutRecord;  // a third record that the body ends inside
    };
    // A count above the records present, the largest 32-bit count, and a count of 3 whose third
    // record is cut.
    const Case cases[] = {
        {"CountAboveRecords", 5, false},
        {"HugeCount", 0xFFFFFFFFu, false},
        {"LastRecordCut", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body starts with two zero words and then the record count.
        Bytes body = Body({0, 0, static_cast<std::int32_t>(c.count)});
        Record0(body, 11, u"ann");
        Record0(body, 12, u"bob");
        if (c.cutRecord) {
            Bytes third;
            Record0(third, 13, u"cid");
            // Only nine bytes of the third record: its tag, its id and the start of its address
            // string.
            body.insert(body.end(), third.begin(), third.begin() + 9);
        }
        // A single reply, sent at once.
        ScriptedBroker broker(std::vector<ScriptedBroker::Step>{{ReplyBytes(3, 4, body), false}});
        std::vector<Bytes> requests;
        {
            BrokerConnection connection(WideString(kHost), broker.Port());
            connection.SetReplyTimeLimit(2000ms);
            ASSERT_TRUE(connection.Connect());
            BrokerConnectionChannel channel(connection);
            ClientListPage page;
            page.SetUpColumns(kWidths);
            // No greeting is sent here; the refresh request is the only packet, with client id 9.
            EXPECT_EQ(page.Refresh(channel, 9), 2);
            EXPECT_EQ(testing::CellTexts(page, 0),
                      (Cells{"11", "10.0.0.1", "ann", TimeText(0), "1", "2", "3", "4", "5"}));
            EXPECT_EQ(testing::CellText(page, 1, 2), "bob");
            // A short body inside a well-framed reply fails no frame check, so the stream stays
            // usable.
            EXPECT_FALSE(connection.IsBroken());
        }
        EXPECT_EQ(broker.Requests(), (std::vector<Bytes>{ExpectedPacket(9, 3, 0, Body({1, 9}))}));
    }
}

// A reply that comes after the reply time limit belongs to the request that timed out. The page
// must not take it for the answer to its next request: once the stream is out of step, nothing
// more is sent on it.
TEST(PagesScriptedTest, ALateReplyIsNeverTakenForTheNextRequestsAnswer) {
    Bytes info;  // a version-2 information record
    // Tag 2 marks a version-2 information record.
    info.push_back(2);
    {
        Packet times(0, 0);
        // Times and the interval are written through the real field codecs, then their bytes are
        // cut out of the packet after its header.
        WriteToPacket(times, DateTime::FromUnixSeconds(1709542800));
        WriteToPacket(times, DateTime::FromUnixSeconds(1709546400));
        WriteToPacket(times, TimeInterval(2.0 / 86400.0));
        Bytes raw = farweave::testing::WireBytes(times);
        info.insert(info.end(), raw.begin() + PacketHeader::kSize, raw.end());
    }
    Le32(info, 41);  // evaluations
    // Flag bit 2, so a next time is present.
    Le32(info, 2);   // scheduled

    struct Case {
        const char* name;
        std::vector<ScriptedBroker::Step> steps;
        std::function<std::unique_ptr<ListPage>(RequestChannel&)> run;
        std::vector<Cells> rows;
        std::size_t requests;
    };
    // In both cases the list is answered and its first item's request gets a reply held back past
    // the 200ms limit. The page must then send nothing more: exactly two requests reach the
    // broker, and any later steps are never used.
    const Case cases[] = {
        {"AsyncStateTooLate",
         {{ReplyBytes(7, 11, StringBody(u"7;8;"))},
          {ReplyBytes(7, 11, Body({2})), true},
          {ReplyBytes(7, 11, StringBody(u"Customer"))},
          {ReplyBytes(7, 11, StringBody(u"Import"))}},
         [](RequestChannel& channel) {
             auto page = std::make_unique<AsyncProcessPage>();
             page->SetUpColumns(kWidths);
             // The async refresh still returns true, with only the ids filled in.
             EXPECT_TRUE(page->Refresh(channel, 5));
             return std::unique_ptr<ListPage>(std::move(page));
         },
         {{"7", "", "", "", "", "", "", ""}, {"8", "", "", "", "", "", "", ""}},
         2},
        {"PeriodicInfoTooLate",
         {{ReplyBytes(7, 11, StringBody(u"C:\\a\\p1,C:\\a\\p2,"))},
          {ReplyBytes(7, 11, info), true},
          {ReplyBytes(7, 11, info)}},
         [](RequestChannel& channel) {
             auto page = std::make_unique<PeriodicProcessPage>();
             page->SetUpColumns(kWidths);
             // The periodic refresh returns false once an information request times out.
             EXPECT_FALSE(page->Refresh(channel, 5));
             return std::unique_ptr<ListPage>(std::move(page));
         },
         {{"p1", "C:\\a", "", "", "", "", ""}, {"p2", "C:\\a", "", "", "", "", ""}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBroker broker(c.steps);
        {
            BrokerConnection connection(WideString(kHost), broker.Port());
            // Short enough that the held reply arrives after the limit.
            connection.SetReplyTimeLimit(200ms);
            ASSERT_TRUE(connection.Connect());
            BrokerConnectionChannel channel(connection);
            std::unique_ptr<ListPage> page = c.run(channel);
            std::vector<Cells> rows;
            for (int row = 0; row < page->RowCount(); ++row) {
                rows.push_back(testing::CellTexts(*page, row));
            }
            EXPECT_EQ(rows, c.rows);
            // The timed-out request leaves the stream marked broken.
            EXPECT_TRUE(connection.IsBroken());
        }
        // Counted after the connection's scope has closed it, so the scripted thread has finished.
        EXPECT_EQ(broker.Requests().size(), c.requests);
    }
}

}  // namespace
}  // namespace farweave
