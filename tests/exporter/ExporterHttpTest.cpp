// The exporter's HTTP side and target sessions in this process, against simulators on loopback.
#include <gtest/gtest.h>

#include "ExporterTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

std::unique_ptr<BrokerSimulator> StartBroker(std::uint16_t port = 0, FaultSettings faults = {}) {
    BrokerOptions options;
    options.port = port;
    options.manualClock = true;
    options.world.clientCount = 6;
    options.world.periodicCount = 3;
    options.world.asyncCount = 4;
    options.world.debugRate = 0;
    options.faults = faults;
    auto broker = std::make_unique<BrokerSimulator>(options);
    EXPECT_TRUE(broker->Start()) << broker->LastError();
    return broker;
}

double Metric(int port, std::string_view series, std::string_view path = "/metrics") {
    const HttpReply reply = HttpGet(port, path);
    return SampleValue(reply.body, series).value_or(-1.0);
}

class ExporterHttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        broker_ = StartBroker();
        MetricsServer::Settings http;
        http.maxConnections = 4;
        http.requestTimeout = 1000ms;
        http.scrapeTimeout = 1500ms;
        TargetSession::Settings target = InProcessExporter::Target(broker_->Port());
        target.replyTimeout = replyTimeout_;
        ASSERT_TRUE(
            exporter_.Start(target, {"127.0.0.1:" + std::to_string(broker_->Port())}, http));
        port_ = exporter_.Port();
        ASSERT_TRUE(Eventually([&] { return Metric(port_, "farweave_up") == 1.0; }, 10s));
    }

    double Errors(std::string_view reason) {
        return Metric(
            port_, "farweave_exporter_scrape_errors_total{reason=\"" + std::string(reason) + "\"}");
    }

    std::chrono::milliseconds replyTimeout_ = 3s;
    std::unique_ptr<BrokerSimulator> broker_;
    InProcessExporter exporter_;
    int port_ = 0;
};

// A reply time limit well beyond the scrapes below, so the refresh they might wait for is still
// hung however slowly the machine runs them.
class ExporterHungBrokerTest : public ExporterHttpTest {
  protected:
    ExporterHungBrokerTest() { replyTimeout_ = 8s; }
};

TEST_F(ExporterHttpTest, BadRequestsGetClearAnswersAndAreCounted) {
    // A broker the allow-list does not name: no probe may reach it.
    auto stranger = StartBroker();
    const std::string strangerTarget = "127.0.0.1:" + std::to_string(stranger->Port());
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string_view reason;  // empty: none counted
        std::string_view bodyHas;
    };
    const std::string get = "GET ";
    const std::string tail = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string manyHeaders = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100; ++i) {
        manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(150, 'f') + "\r\n";
    }
    manyHeaders += "\r\n";
    const Case cases[] = {
        {"oversized header",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 400,
         "bad_request", ""},
        {"many headers", manyHeaders, 400, "bad_request", ""},
        {"garbage", "HELLO THERE\r\n\r\n", 400, "bad_request", ""},
        {"post", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405,
         "method_not_allowed", "use GET"},
        {"body", "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413,
         "payload_too_large", "no request body"},
        {"chunked body",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413,
         "payload_too_large", ""},
        {"unknown path", get + "/secrets" + tail, 404, "not_found", "/probe?target="},
        {"no target", get + "/probe" + tail, 400, "bad_target", "missing target"},
        {"empty target", get + "/probe?target=" + tail, 400, "bad_target", "bad target"},
        {"bad target", get + "/probe?target=a%20b%3A1" + tail, 400, "bad_target", "bad target"},
        {"port out of range", get + "/probe?target=127.0.0.1:70000" + tail, 400, "bad_target", ""},
        {"long target", get + "/probe?target=" + std::string(400, 'h') + tail, 400, "bad_target",
         ""},
        {"not allowed", get + "/probe?target=" + strangerTarget + tail, 403, "target_not_allowed",
         "not allowed"},
        {"landing page", get + "/" + tail, 200, "", "/metrics"},
    };
    std::map<std::string_view, int> counted;
    for (const Case& c : cases) {
        const HttpReply reply = RawExchange(port_, c.request, 5s);
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.head;
        EXPECT_NE(reply.body.find(c.bodyHas), std::string::npos) << c.name << ": " << reply.body;
        EXPECT_LT(reply.elapsed, 3s) << c.name;
        if (!c.reason.empty()) {
            ++counted[c.reason];
        }
    }
    for (const auto& [reason, count] : counted) {
        EXPECT_EQ(Errors(reason), count) << reason;
    }
    // Refused before any name was looked up or any connection made.
    const SimulatorStatus status = stranger->Status();
    EXPECT_EQ(status.connectionsAccepted, 0u);
    EXPECT_EQ(status.greetingsReceived, 0u);
    EXPECT_EQ(Metric(port_, "farweave_exporter_targets"), 1.0);

    const HttpReply head = RawExchange(port_, "HEAD /metrics" + tail);
    EXPECT_EQ(head.status, 200);
    EXPECT_NE(head.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_TRUE(head.body.empty());
}

TEST_F(ExporterHttpTest, SlowAndSilentClientsAreCutOffAndDoNotStopScrapes) {
    // Three of the four connections held by clients that dribble a head or say nothing.
    std::vector<int> slow;
    for (int i = 0; i < 2; ++i) {
        slow.push_back(ConnectLoopback(port_));
        SendAll(slow.back(), "GET /metrics HTTP/1.1\r\n");
    }
    slow.push_back(ConnectLoopback(port_));
    const auto started = Clock::now();
    const HttpReply scrape = HttpGet(port_, "/metrics");
    EXPECT_EQ(scrape.status, 200);
    EXPECT_EQ(SampleValue(scrape.body, "farweave_up"), 1.0);

    // Whatever they send, the head must be whole within the request timeout (1 s).
    for (int step = 0; step < 12; ++step) {
        for (int fd : slow) {
            SendAll(fd, "X-Slow: 1\r\n");
        }
        std::this_thread::sleep_for(100ms);
    }
    for (int fd : slow) {
        const HttpReply reply = ReadReply(fd, started, started + 5s);
        EXPECT_TRUE(reply.closed);
        EXPECT_LT(reply.elapsed, 4s);
        if (reply.answered) {
            EXPECT_EQ(reply.status, 400);
        }
        ::close(fd);
    }
    EXPECT_GE(Errors("bad_request"), 2.0);
}

TEST_F(ExporterHungBrokerTest, ScrapeOfAHungBrokerAnswersAtOnceWithTheLastData) {
    const double clients = Metric(port_, "farweave_clients{kind=\"user\"}");
    ASSERT_GT(clients, 0.0);
    FaultSettings hang;
    hang.hangRequests = true;
    broker_->SetFaults(hang);
    // Data older than the refresh interval, and the refresh that is to replace it hangs: no
    // scrape waits for it, however long its own timeout (1.5 s, or Prometheus' less 0.5 s)
    // would let it.
    std::this_thread::sleep_for(1200ms);
    for (const char* header : {"X-Prometheus-Scrape-Timeout-Seconds: 10\r\n", ""}) {
        const HttpReply reply = HttpGet(port_, "/metrics", header);
        EXPECT_EQ(reply.status, 200);
        EXPECT_LT(reply.elapsed, 1000ms);
        EXPECT_EQ(SampleValue(reply.body, "farweave_clients{kind=\"user\"}"), clients);
    }
    // The reply time limit ends the hung refresh: the broker is down, the data stays.
    ASSERT_TRUE(Eventually([&] { return Metric(port_, "farweave_up") == 0.0; }, 20s));
    EXPECT_EQ(Metric(port_, "farweave_clients{kind=\"user\"}"), clients);
    broker_->SetFaults({});
    EXPECT_TRUE(Eventually([&] { return Metric(port_, "farweave_up") == 1.0; }, 10s));
}

TEST(ExporterTargetsTest, RefusedLogonAndWrongVersionAreStatesTriedAgain) {
    struct Case {
        LogonFault fault;
        std::string_view state;
    };
    const Case cases[] = {{LogonFault::kDeny, "logon_refused"},
                          {LogonFault::kRefuse, "logon_refused"},
                          {LogonFault::kWrongVersion, "version_mismatch"},
                          {LogonFault::kWelcomeWithoutVersion, "version_mismatch"},
                          {LogonFault::kCloseAfterGreeting, "no_connection"}};
    for (const Case& c : cases) {
        FaultSettings faults;
        faults.logon = c.fault;
        auto broker = StartBroker(0, faults);
        InProcessExporter exporter;
        ASSERT_TRUE(exporter.Start(InProcessExporter::Target(broker->Port(), 500ms)));
        const std::string series = "farweave_session_state{state=\"" + std::string(c.state) + "\"}";
        EXPECT_TRUE(Eventually([&] { return Metric(exporter.Port(), series) == 1.0; }, 10s))
            << c.state;
        EXPECT_EQ(Metric(exporter.Port(), "farweave_up"), 0.0);
        if (c.fault == LogonFault::kWrongVersion) {
            EXPECT_EQ(Metric(exporter.Port(), "farweave_broker_info{version=\"2.9.1.0077\"}"), 1.0);
        }
        // The broker mends: a new session one interval later logs on.
        broker->SetFaults({});
        EXPECT_TRUE(Eventually([&] { return Metric(exporter.Port(), "farweave_up") == 1.0; }, 10s))
            << c.state;
        EXPECT_EQ(Metric(exporter.Port(), "farweave_session_state{state=\"logged_on\"}"), 1.0);
    }
}

// The end is told by the session's state, not by a refresh: with a long interval none comes
// soon, yet the target is down at once.
TEST(ExporterTargetsTest, ASessionTheBrokerEndsIsDownAtOnce) {
    auto broker = StartBroker();
    InProcessExporter exporter;
    ASSERT_TRUE(exporter.Start(InProcessExporter::Target(broker->Port(), 60s)));
    const int port = exporter.Port();
    ASSERT_TRUE(Eventually([&] { return Metric(port, "farweave_up") == 1.0; }, 10s));
    const double clients = Metric(port, "farweave_clients{kind=\"user\"}");
    std::int32_t session = 0;
    ASSERT_TRUE(broker->WaitFor(
        [&](const SimulatorStatus& status) {
            for (const auto& s : status.sessions) {
                if (s.notificationConnections > 0) {
                    session = s.clientId;
                    return true;
                }
            }
            return false;
        },
        10s));
    ASSERT_TRUE(broker->EndSession(session));
    EXPECT_TRUE(Eventually([&] { return Metric(port, "farweave_up") == 0.0; }, 5s));
    EXPECT_EQ(Metric(port, "farweave_session_state{state=\"ended_by_broker\"}"), 1.0);
    // The figures of the last refresh stay to be read.
    EXPECT_EQ(Metric(port, "farweave_clients{kind=\"user\"}"), clients);
}

TEST(ExporterTargetsTest, ProbesShareSessionsAndTheLeastRecentlyScrapedMakesRoom) {
    std::vector<std::unique_ptr<BrokerSimulator>> brokers;
    for (int i = 0; i < 3; ++i) {
        brokers.push_back(StartBroker());
    }
    auto target = [&](int i) { return "127.0.0.1:" + std::to_string(brokers[i]->Port()); };
    InProcessExporter exporter;
    MetricsServer::Settings http;
    ASSERT_TRUE(
        exporter.Start(InProcessExporter::Target(brokers[0]->Port()), {"127.0.0.1:*"}, http, 2));
    const int port = exporter.Port();
    auto probeUp = [&](int i) { return Metric(port, "farweave_up", "/probe?target=" + target(i)); };
    ASSERT_TRUE(Eventually([&] { return probeUp(0) == 1.0 && probeUp(1) == 1.0; }, 10s));
    // The default target probed by name is the default session: one session on that broker.
    EXPECT_EQ(brokers[0]->Status().sessions.size(), 1u);
    EXPECT_EQ(Metric(port, "farweave_exporter_targets"), 2.0);
    // A third target takes the place of the second; the default target stays.
    ASSERT_TRUE(Eventually([&] { return probeUp(2) == 1.0; }, 10s));
    EXPECT_EQ(Metric(port, "farweave_exporter_targets"), 2.0);
    EXPECT_TRUE(brokers[1]->WaitFor(
        [](const SimulatorStatus& status) { return status.openConnections == 0; }, 10s));
    EXPECT_EQ(Metric(port, "farweave_up"), 1.0);
    EXPECT_EQ(brokers[0]->Status().sessions.size(), 1u);
}

}  // namespace

}  // namespace farweave::test
