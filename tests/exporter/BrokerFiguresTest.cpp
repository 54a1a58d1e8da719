/*
 * Checks how BrokerFigures sorts and sums what the broker pages hold, and how TargetMetrics turns
 * a snapshot into exposition text. The first two tests call the static classifiers directly with
 * flag words, kinds and async states, including values outside the known ranges. The fixture fills
 * real client, periodic and async pages through their own apply steps and reads figures from them,
 * so the figures come from the path a refresh takes. The last tests render a snapshot and check
 * each expected series, whether promtool accepts the text, and what is left out when no figures
 * exist.
 */
#include "exporter/BrokerFigures.h"

#include <gtest/gtest.h>

#include "ExporterTestSupport.h"
#include "app/MonitorSettings.h"
#include "exporter/TargetMetrics.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessInfo.h"
#include "pages/PeriodicProcessPage.h"
#include "values/DateTime.h"

namespace farweave::test {

namespace {

using I = PeriodicProcessInfo;

// Each case sets only the flag word, and the expected state shows which flag wins. Running beats
// scheduled and disabled, a stop request on a running process reads as stopping, and disabled
// alone stays idle. A null info pointer gives unknown.
TEST(BrokerFiguresTest, PeriodicStateFollowsTheFlagsAsTheStatusColumnDoes) {
    struct Case {
        std::uint32_t flags;
        std::string_view state;
    };
    const Case cases[] = {
        {0, "idle"},
        {I::kScheduled, "idle"},
        {I::kRunning | I::kScheduled, "running"},
        {I::kRunning | I::kStopRequested, "stopping"},
        {I::kStopping, "stopping"},
        {I::kDisabled, "idle"},
        {I::kDisabled | I::kRunning, "running"},
        {I::kAllDisabled | I::kStopping, "stopping"},
    };
    for (const Case& c : cases) {
        I info;
        info.flags = c.flags;
        // Streaming the flags names the failing case, because the loop otherwise reports every
        // failure at the same place.
        EXPECT_EQ(BrokerFigures::PeriodicStateName(BrokerFigures::StateOf(&info)), c.state)
            << c.flags;
    }
    EXPECT_EQ(BrokerFigures::PeriodicStateName(BrokerFigures::StateOf(nullptr)), "unknown");
}

TEST(BrokerFiguresTest, KindsAndAsyncStatesOutsideTheKnownOnesAreCountedApart) {
    // Types 0 to 4 have their own names, and anything else, negative or very large, falls into
    // other.
    const std::pair<std::int32_t, std::string_view> kinds[] = {
        {0, "user"},       {1, "server_monitor"}, {2, "log_viewer"}, {3, "message_type_importer"},
        {4, "com_client"}, {5, "other"},          {-1, "other"},     {1 << 30, "other"}};
    for (const auto& [type, name] : kinds) {
        EXPECT_EQ(BrokerFigures::KindName(BrokerFigures::KindOf(type)), name) << type;
    }
    // States 0 to 4 are named, while any other number and a missing state (nullopt) both map to
    // unknown.
    const std::pair<std::optional<std::int32_t>, std::string_view> states[] = {
        {0, "undefined"}, {1, "waiting"}, {2, "running"},  {3, "complete"},
        {4, "error"},     {5, "unknown"}, {-4, "unknown"}, {std::nullopt, "unknown"}};
    for (const auto& [state, name] : states) {
        EXPECT_EQ(BrokerFigures::AsyncStateName(BrokerFigures::AsyncStateOf(state)), name);
    }
}

// The three pages as a refresh leaves them, filled through their own apply steps.
class FiguresFromPages : public ::testing::Test {
  protected:
    // Columns are set up with the default widths before any apply step fills the pages.
    void SetUp() override {
        const auto widths = StoredWindowState::DefaultColumnWidths();
        clients_.SetUpColumns(widths);
        periodic_.SetUpColumns(widths);
        async_.SetUpColumns(widths);
    }

    // The address and the written and packet counts are derived, so later sums can be worked out
    // by hand. For example, clients sent 100 and 5 bytes write 50 + 2 = 52 bytes, and each client
    // adds 3 read packets and 4 written ones.
    void AddClient(std::uint32_t id, std::int32_t type, std::string user, std::uint32_t bytes) {
        ClientRecord record;
        record.id = id;
        record.type = type;
        record.address = "10.0.0." + std::to_string(id);
        record.user = std::move(user);
        record.bytesRead = bytes;
        record.bytesWritten = bytes / 2;
        record.packetsRead = 3;
        record.packetsWritten = 4;
        clientFetch_.records.push_back(record);
    }

    // A nullopt info stands for a process that is listed but whose details are absent.
    void AddProcess(const char16_t* path, const char16_t* process, std::optional<I> info) {
        periodicFetch_.processes.push_back({WideString(process), WideString(path), info});
    }

    // The end time is set only when given, so a record without it has no end for the oldest-error
    // figure to use.
    void AddAsync(std::int32_t id, std::optional<std::int32_t> state,
                  std::optional<std::int64_t> end = std::nullopt) {
        AsyncProcessRecord record;
        record.id = id;
        record.idText = WideString::FromUtf8(std::to_string(id));
        record.state = state;
        if (end) {
            record.end = DateTime::FromUnixSeconds(*end);
        }
        asyncFetch_.records.push_back(record);
    }

    // The three fetches are marked connected and their lists as arrived before they are applied.
    // Each call applies the same accumulated records again, so one test can read figures both with
    // and without the per-client list.
    BrokerFigures Figures(bool perClient) {
        clientFetch_.connected = periodicFetch_.connected = asyncFetch_.connected = true;
        periodicFetch_.listArrived = asyncFetch_.listArrived = true;
        clients_.ApplyClients(clientFetch_, 7);
        periodic_.ApplyProcesses(periodicFetch_);
        async_.ApplyProcesses(asyncFetch_);
        return BrokerFigures::FromPages(clients_, periodic_, async_, perClient);
    }

    ClientListPage clients_;
    PeriodicProcessPage periodic_;
    AsyncProcessPage async_;
    ClientListPage::ListFetch clientFetch_;
    PeriodicProcessPage::ListFetch periodicFetch_;
    AsyncProcessPage::ListFetch asyncFetch_;
};

// With clients of types 0, 0, 1 and 9, clientsByKind is {2,1,0,0,0,1}, because type 9 lands in
// other, the last slot. Bytes read sum to 4000000000 + 4000000000 + 10 + 1 = 8000000011, and bytes
// written to 2000000000 + 2000000000 + 5 + 0. Packets read are 4 × 3 = 12.
TEST_F(FiguresFromPages, CountsSumsAndTimesComeFromTheRecords) {
    AddClient(1, 0, "ann", 4000000000u);
    AddClient(2, 0, "bob", 4000000000u);
    AddClient(7, 1, "monitor", 10);
    AddClient(9, 9, "?", 1);
    I ran;
    ran.flags = I::kScheduled;
    ran.lastExecuted = DateTime::FromUnixSeconds(1709542800);
    ran.nextScheduled = DateTime::FromUnixSeconds(1709546400);
    I never;
    never.flags = I::kScheduled | I::kDisabled;
    never.nextScheduled = DateTime::FromUnixSeconds(1709546400);
    AddProcess(u"C:\\Jobs", u"ran.prc", ran);
    AddProcess(u"C:\\Jobs", u"never.prc", never);
    AddProcess(u"C:\\Jobs", u"lost.prc", std::nullopt);
    AddAsync(1001, 4, 1709543000);
    AddAsync(1002, 4, 1709542000);
    AddAsync(1003, 1);
    AddAsync(1004, std::nullopt);

    const BrokerFigures figures = Figures(false);
    EXPECT_EQ(figures.clientsByKind, (std::array<std::uint64_t, 6>{2, 1, 0, 0, 0, 1}));
    // Summed in 64 bits: two clients near the 32-bit limit do not wrap.
    EXPECT_EQ(figures.bytesRead, 8000000011u);
    EXPECT_EQ(figures.bytesWritten, 4000000005u);
    EXPECT_EQ(figures.packetsRead, 12u);
    EXPECT_TRUE(figures.clients.empty());
    // The two processes with info are idle, and the one without info fills the last slot. That
    // same process counts as neither enabled nor disabled, so only 1 + 1 of the 3 processes are
    // counted.
    EXPECT_EQ(figures.periodicByState, (std::array<std::uint64_t, 4>{2, 0, 0, 1}));
    EXPECT_EQ(figures.periodicEnabled, 1u);
    EXPECT_EQ(figures.periodicDisabled, 1u);
    ASSERT_EQ(figures.periodic.size(), 3u);
    // The full path joins folder and process name with a backslash.
    EXPECT_EQ(figures.periodic[0].fullPath, "C:\\Jobs\\ran.prc");
    EXPECT_EQ(figures.periodic[0].lastRun, 1709542800);
    EXPECT_EQ(figures.periodic[0].nextRun, 1709546400);
    // Never ran, and disabled: no next run either.
    EXPECT_EQ(figures.periodic[1].lastRun, std::nullopt);
    EXPECT_EQ(figures.periodic[1].nextRun, std::nullopt);
    // Record 1003 is waiting, 1001 and 1002 are in error, and 1004 with no state is unknown. The
    // oldest error end is the smaller of the two end times.
    EXPECT_EQ(figures.asyncByState, (std::array<std::uint64_t, 6>{0, 1, 0, 0, 2, 1}));
    EXPECT_EQ(figures.oldestErrorEnd, 1709542000);

    // Asking for per-client figures gives one entry per client record, including the one of
    // unknown type.
    const BrokerFigures perClient = Figures(true);
    ASSERT_EQ(perClient.clients.size(), 4u);
}

// The user name and the folder hold quotes and backslashes, and the expected series show them
// escaped as backslash-quote and double backslash inside label values.
TEST_F(FiguresFromPages, SnapshotTextCarriesEveryFamilyAndPassesPromtool) {
    AddClient(1, 0, "M\xC3\xBCller \"quoted\"\\", 100);
    AddClient(2, 2, "", 5);
    I info;
    info.flags = I::kScheduled | I::kRunning;
    info.lastExecuted = DateTime::FromUnixSeconds(1709542800);
    info.nextScheduled = DateTime::FromUnixSeconds(1709546400);
    AddProcess(u"C:\\Odd \"dir\"", u"a.prc", info);
    AddAsync(1001, 2);
    AddAsync(1002, 4, 1709542950);

    TargetSnapshot snapshot;
    snapshot.target = "127.0.0.1:7250";
    snapshot.state = SessionState::LoggedOn;
    snapshot.up = true;
    snapshot.brokerVersion = "3.0.2.0142";
    snapshot.refreshes = 4;
    snapshot.failedRefreshes = 1;
    snapshot.refreshSeconds = 0.125;
    snapshot.refreshRequests = 9;
    snapshot.perClient = true;
    // The figures come from the fixture with per-client entries, so the per-client series with
    // client_id, kind, address and user labels appear.
    snapshot.figures = std::make_shared<const BrokerFigures>(Figures(true));
    snapshot.figuresUnixSeconds = 1709542900;
    MetricText text;
    text.Append(TargetMetrics::SnapshotText(snapshot));
    // The six debug counts map in order to levels, with the first to success and the last to
    // other, as the expected values 1 and 6 show.
    TargetMetrics::WriteDebugCounts(text, {1, 2, 3, 4, 5, 6});
    const std::string& out = text.Text();

    const std::pair<std::string_view, double> expected[] = {
        {"farweave_up", 1},
        {"farweave_session_state{state=\"logged_on\"}", 1},
        {"farweave_session_state{state=\"no_connection\"}", 0},
        {"farweave_broker_info{version=\"3.0.2.0142\"}", 1},
        {"farweave_refreshes_total", 4},
        {"farweave_refresh_failures_total", 1},
        {"farweave_refresh_duration_seconds", 0.125},
        {"farweave_refresh_requests", 9},
        {"farweave_data_timestamp_seconds", 1709542900},
        {"farweave_clients{kind=\"user\"}", 1},
        {"farweave_clients{kind=\"log_viewer\"}", 1},
        {"farweave_clients{kind=\"other\"}", 0},
        {"farweave_clients_read_bytes", 105},
        {"farweave_clients_written_bytes", 52},
        {"farweave_client_read_bytes_total{client_id=\"1\",kind=\"user\",address=\"10.0.0.1\","
         "user=\"M\xC3\xBCller \\\"quoted\\\"\\\\\"}",
         100},
        {"farweave_client_written_packets_total{client_id=\"2\",kind=\"log_viewer\",address="
         "\"10.0.0.2\",user=\"\"}",
         4},
        {"farweave_periodic_processes{state=\"running\"}", 1},
        {"farweave_periodic_processes_enabled", 1},
        {"farweave_periodic_processes_disabled", 0},
        {"farweave_periodic_process_last_run_timestamp_seconds{process=\"C:\\\\Odd "
         "\\\"dir\\\"\\\\a.prc\"}",
         1709542800},
        {"farweave_periodic_process_next_run_timestamp_seconds{process=\"C:\\\\Odd "
         "\\\"dir\\\"\\\\a.prc\"}",
         1709546400},
        {"farweave_async_processes{state=\"running\"}", 1},
        {"farweave_async_processes{state=\"error\"}", 1},
        {"farweave_async_error_since_timestamp_seconds", 1709542950},
        {"farweave_debug_messages_received_total{level=\"success\"}", 1},
        {"farweave_debug_messages_received_total{level=\"other\"}", 6},
    };
    // On a mismatch, the whole text is printed after the series name to show what was written
    // instead.
    for (const auto& [series, value] : expected) {
        EXPECT_EQ(SampleValue(out, series), value) << series << "\n" << out;
    }
    // An empty result means promtool was not found. The skip comes after the value checks, so
    // those still count without it.
    auto checked = Promtool(out);
    if (!checked) {
        GTEST_SKIP() << "promtool is not installed";
    }
    EXPECT_EQ(checked->exitCode, 0) << checked->out << checked->err;
}

// A default snapshot has no figures and up is false, so only the session, up and broker version
// series are written. None of the figure families appear, not even with zero values.
TEST(TargetMetricsTest, BeforeAnyAnsweredRefreshOnlyTheSessionIsReported) {
    TargetSnapshot snapshot;
    snapshot.state = SessionState::VersionMismatch;
    snapshot.brokerVersion = "2.9.1.0077";
    const std::string out = TargetMetrics::SnapshotText(snapshot);
    EXPECT_EQ(SampleValue(out, "farweave_up"), 0);
    EXPECT_EQ(SampleValue(out, "farweave_session_state{state=\"version_mismatch\"}"), 1);
    EXPECT_EQ(SampleValue(out, "farweave_broker_info{version=\"2.9.1.0077\"}"), 1);
    EXPECT_EQ(out.find("farweave_clients"), std::string::npos);
    EXPECT_EQ(out.find("farweave_data_timestamp_seconds"), std::string::npos);
    EXPECT_EQ(out.find("farweave_async_error_since"), std::string::npos);
}

}  // namespace

}  // namespace farweave::test
