// A real Prometheus server scrapes the exporter, which watches the simulator; what Prometheus
// then answers must be the simulator's world.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ExporterTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

// A loopback port nobody listens on at the moment of asking.
int FreePort() {
    // Binds to port 0 on loopback so the kernel picks a port, reads that port back and closes the
    // socket; another process may take the port before Prometheus binds it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// SetUp skips the test when prometheus is missing and otherwise makes a scratch directory, which
// TearDown removes. The broker port is kept between StartBroker calls so that a restarted broker
// comes back where the exporter and Prometheus expect it.
class PrometheusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prometheus_ = FindProgram("prometheus");
        if (prometheus_.empty()) {
            GTEST_SKIP() << "prometheus is not installed (scripts/setup installs it)";
        }
        // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not
        // a string literal.
        char dir[] = "/tmp/farweave-prometheus-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
    }

    void TearDown() override {
        // dir_ is empty when SetUp skipped before creating the directory, so there is nothing to
        // remove.
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    // The same world each time it starts: a restarted broker is the one that was stopped.
    void StartBroker() {
        BrokerOptions options;
        // On the first start brokerPort_ is 0 and the simulator chooses a port; later starts reuse
        // the stored one.
        options.port = brokerPort_;
        options.manualClock = true;
        options.world.clientCount = 30;
        options.world.periodicCount = 8;
        options.world.asyncCount = 40;
        options.world.debugRate = 0;
        // The fixed seed and counts rebuild the same world on every start, so totals taken before
        // a restart still hold after it.
        options.world.seed = 7;
        broker_ = std::make_unique<BrokerSimulator>(options);
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        brokerPort_ = broker_->Port();
        // Processes move on to every state, clients come and go; then the world holds still.
        broker_->AdvanceWorld(std::chrono::minutes(20));
    }

    void StartPrometheus(int exporterPort) {
        promPort_ = FreePort();
        const std::string exporter = "127.0.0.1:" + std::to_string(exporterPort);
        const std::string broker = "127.0.0.1:" + std::to_string(brokerPort_);
        const std::string config = dir_ + "/prometheus.yml";
        // Uses the same two jobs as a site: the exporter's own /metrics, and the broker probed
        // through the exporter with instance set to the broker address.
        std::ofstream(config) << "global:\n"
                                 "  scrape_interval: 1s\n"
                                 "  scrape_timeout: 1s\n"
                                 "  evaluation_interval: 1s\n"
                                 "scrape_configs:\n"
                                 "  - job_name: farweave\n"
                                 "    static_configs:\n"
                                 "      - targets: ['"
                              << exporter
                              << "']\n"
                                 "  - job_name: farweave-probe\n"
                                 "    metrics_path: /probe\n"
                                 "    static_configs:\n"
                                 "      - targets: ['"
                              << broker
                              << "']\n"
                                 "    relabel_configs:\n"
                                 "      - source_labels: [__address__]\n"
                                 "        target_label: __param_target\n"
                                 "      - source_labels: [__param_target]\n"
                                 "        target_label: instance\n"
                                 "      - target_label: __address__\n"
                                 "        replacement: '"
                              << exporter << "'\n";
        // Storage goes into the scratch directory, so TearDown removes it as well; logging only
        // errors keeps the test output short.
        ASSERT_TRUE(prometheusProcess_.Start(
            {prometheus_, "--config.file=" + config, "--storage.tsdb.path=" + dir_ + "/data",
             "--web.listen-address=127.0.0.1:" + std::to_string(promPort_), "--log.level=error"},
            {}));
        ASSERT_TRUE(
            Eventually([&] { return HttpGet(promPort_, "/-/ready").status == 200; }, 60s, 200ms))
            << "Prometheus did not become ready";
    }

    // The value of an instant query with one result; none without exactly one.
    std::optional<double> Query(const std::string& expression, std::string extra = {}) {
        // extra is appended to the URL unencoded, which is how the "&time=" parameter is passed.
        const HttpReply reply =
            HttpGet(promPort_, "/api/v1/query?query=" + UrlEncode(expression) + extra);
        // With exceptions turned off, a body that fails to parse becomes a discarded value and the
        // call returns empty instead of throwing.
        const auto json = nlohmann::json::parse(reply.body, nullptr, false);
        if (json.is_discarded() || json.value("status", "") != "success") {
            return std::nullopt;
        }
        const auto& result = json["data"]["result"];
        if (result.size() != 1) {
            return std::nullopt;
        }
        // An instant-vector value is a [timestamp, "string"] pair, so the number is parsed from
        // element 1.
        return std::stod(result[0]["value"][1].get<std::string>());
    }

    bool QueryBecomes(const std::string& expression, double value,
                      std::chrono::milliseconds limit = 20s) {
        // An empty optional never equals a number, so a failed or ambiguous query keeps the wait
        // going.
        return Eventually([&] { return Query(expression) == value; }, limit, 250ms);
    }

    std::string prometheus_;
    std::string dir_;
    std::uint16_t brokerPort_ = 0;
    std::unique_ptr<BrokerSimulator> broker_;
    int promPort_ = 0;
    ChildProcess prometheusProcess_;
};

TEST_F(PrometheusTest, PrometheusSeesTheSimulatorsWorldAndTheBrokerGoingAndComing) {
    StartBroker();
    InProcessExporter exporter;
    TargetSession::Settings target = InProcessExporter::Target(brokerPort_);
    // perClient is switched on so that per-client series such as farweave_client_read_bytes_total
    // are exported and can be counted below.
    target.perClient = true;
    ASSERT_TRUE(exporter.Start(target));
    const int exporterPort = exporter.Port();

    // Debug messages of every level (and one the monitor has no level for), once the
    // exporter's notification connection is there to take them.
    ASSERT_TRUE(broker_->WaitFor(
        [](const SimulatorStatus& status) {
            return status.sessions.size() == 1 && status.sessions[0].notificationConnections == 1;
        },
        10s));
    const std::array<int, 6> pushed = {4, 3, 2, 5, 1, 2};
    for (std::size_t level = 0; level < pushed.size(); ++level) {
        for (int i = 0; i < pushed[level]; ++i) {
            broker_->PushDebugMessage(
                {u"billing", 42, static_cast<std::uint32_t>(level == 5 ? 9 : level), u"message"});
        }
    }

    StartPrometheus(exporterPort);
    const std::string job = "{job=\"farweave\"}";
    ASSERT_TRUE(QueryBecomes("sum(farweave_debug_messages_received_total" + job + ")", 17));
    ASSERT_TRUE(QueryBecomes("farweave_up{job=\"farweave-probe\"}", 1));
    // Wall-clock seconds taken after both jobs have data, used below as a moment in the past to
    // query at.
    const double seenAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    // What the simulator holds, counted its own way.
    std::map<std::string, double> clients;
    std::map<std::string, double> periodic;
    std::map<std::string, double> async;
    double total = 0;
    broker_->InspectWorld([&](const SimulatedWorld& world) {
        const char* kinds[] = {"user", "server_monitor", "log_viewer", "message_type_importer",
                               "com_client"};
        for (const SimClient& client : world.Clients().Clients()) {
            // client.type indexes the kind names in the same order as the exporter's kind label
            // values.
            ++clients[kinds[client.type]];
            ++total;
        }
        for (const SimPeriodicProcess& process : world.Periodic().Processes()) {
            const std::uint32_t flags = world.Periodic().FlagsOf(process);
            // Bits 4 and 8 are checked before bit 1, so stopping wins over running; flags 5 gives
            // 5 & 12 = 4 and counts as stopping.
            ++periodic[(flags & 12u) != 0 ? "stopping" : (flags & 1u) != 0 ? "running" : "idle"];
        }
        const char* states[] = {"undefined", "waiting", "running", "complete", "error"};
        for (const auto& [id, process] : world.Async().Processes()) {
            ++async[states[process.state]];
        }
    });
    // The exporter's own session is a client too: a server monitor.
    clients["server_monitor"] += 1;
    total += 1;
    ASSERT_GT(async["error"], 0) << "a world with a process in Error tests the alert below";

    EXPECT_EQ(Query("sum(farweave_clients" + job + ")"), total);
    // Kinds and states never counted read as 0 through the map's operator[], so the exporter must
    // export a zero-valued series for them or Query returns empty and the check fails.
    for (const char* kind :
         {"user", "server_monitor", "log_viewer", "message_type_importer", "com_client", "other"}) {
        EXPECT_EQ(Query("farweave_clients{job=\"farweave\",kind=\"" + std::string(kind) + "\"}"),
                  clients[kind])
            << kind;
    }
    // One byte-counter series per client, the exporter's own session included.
    EXPECT_EQ(Query("count(farweave_client_read_bytes_total" + job + ")"), total);
    for (const char* state : {"idle", "running", "stopping", "unknown"}) {
        EXPECT_EQ(Query("farweave_periodic_processes{job=\"farweave\",state=\"" +
                        std::string(state) + "\"}"),
                  periodic[state])
            << state;
    }
    for (const char* state : {"undefined", "waiting", "running", "complete", "error", "unknown"}) {
        EXPECT_EQ(Query("farweave_async_processes{job=\"farweave\",state=\"" + std::string(state) +
                        "\"}"),
                  async[state])
            << state;
    }
    // Same order as pushed, with "other" taking the messages sent at level 9.
    const char* levels[] = {"success", "info", "warning", "error", "fatal", "other"};
    for (std::size_t level = 0; level < pushed.size(); ++level) {
        EXPECT_EQ(Query("farweave_debug_messages_received_total{job=\"farweave-probe\",level=\"" +
                        std::string(levels[level]) + "\"}"),
                  pushed[level])
            << levels[level];
    }
    // How long a process has been in Error, as a query asks it (this world's clock stands in
    // 2024, so its Error is old).
    EXPECT_EQ(
        Query("count(time() - farweave_async_error_since_timestamp_seconds" + job + " > 300)"), 1);
    // And the count at a past moment, as "last Tuesday at 3 am" is asked.
    std::this_thread::sleep_for(1s);
    char at[32];
    std::snprintf(at, sizeof at, "&time=%.3f", seenAt);
    // The world holds still, so the total at seenAt equals the current one, whether the time is
    // passed as a parameter or with @.
    EXPECT_EQ(Query("sum(farweave_clients" + job + ")", at), total);
    EXPECT_EQ(Query("sum(farweave_clients" + job + " @ " + std::string(at + 6) + ")"), total);

    // What Prometheus parsed, promtool checks too.
    for (const std::string& path :
         {std::string("/metrics"), "/probe?target=127.0.0.1:" + std::to_string(brokerPort_)}) {
        const HttpReply scrape = HttpGet(exporterPort, path);
        ASSERT_EQ(scrape.status, 200);
        auto checked = Promtool(scrape.body);
        ASSERT_TRUE(checked) << "promtool comes with prometheus";
        EXPECT_EQ(checked->exitCode, 0) << path << checked->out << checked->err;
    }

    // The broker goes: up drops to 0 and the last data stays.
    broker_.reset();
    EXPECT_TRUE(QueryBecomes("farweave_up" + job, 0));
    EXPECT_TRUE(QueryBecomes("farweave_up{job=\"farweave-probe\"}", 0));
    // After the broker is gone, the last client totals are still exported alongside up = 0.
    EXPECT_EQ(Query("sum(farweave_clients" + job + ")"), total);
    EXPECT_EQ(Query("farweave_session_state{job=\"farweave\",state=\"no_connection\"}"), 1);
    // It comes back on its port: up returns.
    StartBroker();
    EXPECT_TRUE(QueryBecomes("farweave_up" + job, 1));
    EXPECT_TRUE(QueryBecomes("farweave_up{job=\"farweave-probe\"}", 1));

    // SIGTERM asks Prometheus to shut down; exited being true means it ended by itself within the
    // 20s limit.
    prometheusProcess_.Signal(SIGTERM);
    const ChildProcess::Result ended = prometheusProcess_.Finish(20s);
    EXPECT_TRUE(ended.exited) << ended.err;
}

}  // namespace

}  // namespace farweave::test
