// The exporter's target sessions against real simulators: what each session state looks like
// to a scrape, how promptly a stuck target is answered, and what the sessions cost in threads.
#include <dirent.h>

#include <gtest/gtest.h>

#include "ExporterTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

std::unique_ptr<BrokerSimulator> StartSessionBroker(FaultSettings faults = {}) {
    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.clientCount = 5;
    options.world.periodicCount = 2;
    options.world.asyncCount = 3;
    options.world.debugRate = 0;
    options.faults = faults;
    auto broker = std::make_unique<BrokerSimulator>(options);
    EXPECT_TRUE(broker->Start()) << broker->LastError();
    return broker;
}

std::string TargetOf(const BrokerSimulator& broker) {
    return "127.0.0.1:" + std::to_string(broker.Port());
}

std::string StateSeries(std::string_view state) {
    return "farweave_session_state{state=\"" + std::string(state) + "\"}";
}

int ThreadCount() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

TEST(ExporterSessionTest, ASessionTheBrokerEndsIsReportedAndLoggedOnAgainAnIntervalLater) {
    auto broker = StartSessionBroker();
    InProcessExporter exporter;
    ASSERT_TRUE(exporter.Start(InProcessExporter::Target(broker->Port(), 2000ms)));
    const int port = exporter.Port();
    auto metric = [&](std::string_view series) {
        return SampleValue(HttpGet(port, "/metrics").body, series);
    };
    ASSERT_TRUE(Eventually([&] { return metric("farweave_up") == 1.0; }, 10s));
    ASSERT_TRUE(broker->WaitFor(
        [](const SimulatorStatus& status) {
            return status.sessions.size() == 1 && status.sessions[0].notificationConnections == 1;
        },
        10s));
    const std::int32_t ended = broker->Status().sessions[0].clientId;
    ASSERT_TRUE(broker->EndSession(ended));

    // Told by the broker, not found out by a failed refresh: the state says who ended it.
    ASSERT_TRUE(Eventually([&] { return metric(StateSeries("ended_by_broker")) == 1.0; }, 10s));
    const std::string text = HttpGet(port, "/metrics").body;
    EXPECT_EQ(SampleValue(text, "farweave_up"), 0.0);
    EXPECT_EQ(SampleValue(text, StateSeries("no_connection")), 0.0);
    EXPECT_EQ(SampleValue(text, StateSeries("logged_on")), 0.0);
    // The figures of the last answered refresh stay.
    EXPECT_EQ(SampleValue(text, "farweave_clients{kind=\"user\"}").has_value(), true);

    // The next try comes with the next refresh, as a new session.
    ASSERT_TRUE(Eventually([&] { return metric(StateSeries("logged_on")) == 1.0; }, 10s));
    EXPECT_EQ(metric("farweave_up"), 1.0);
    const SimulatorStatus status = broker->Status();
    ASSERT_EQ(status.sessions.size(), 1u);
    EXPECT_NE(status.sessions[0].clientId, ended);
}

TEST(ExporterSessionTest, AStuckTargetIsAnsweredFromItsStateWhileAHealthyOneStaysFast) {
    auto healthy = StartSessionBroker();
    FaultSettings silent;
    silent.logon = LogonFault::kHang;
    auto stuck = StartSessionBroker(silent);
    InProcessExporter exporter;
    MetricsServer::Settings http;
    http.scrapeTimeout = 4000ms;
    TargetSession::Settings target = InProcessExporter::Target(healthy->Port());
    // Longer than the whole test: the stuck logon stays stuck throughout.
    target.replyTimeout = 120s;
    ASSERT_TRUE(exporter.Start(target, {"127.0.0.1:*"}, http));
    const int port = exporter.Port();
    ASSERT_TRUE(Eventually(
        [&] { return SampleValue(HttpGet(port, "/metrics").body, "farweave_up") == 1.0; }, 10s));

    const std::string probeStuck = "/probe?target=" + TargetOf(*stuck);
    // The first scrape may wait for the first try; it does not end in the scrape's time.
    const HttpReply first = HttpGet(port, probeStuck);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(SampleValue(first.body, "farweave_up"), 0.0);
    ASSERT_TRUE(stuck->WaitFor(
        [](const SimulatorStatus& status) { return status.greetingsReceived >= 1; }, 10s));

    // From then on the exporter knows the session is stuck: each scrape is answered from its
    // state at once, well inside its own timeout, and the healthy target is not held up.
    for (int i = 0; i < 3; ++i) {
        const HttpReply again = HttpGet(port, probeStuck);
        EXPECT_EQ(again.status, 200);
        EXPECT_LT(again.elapsed, http.scrapeTimeout / 2);
        EXPECT_EQ(SampleValue(again.body, "farweave_up"), 0.0);
        EXPECT_EQ(SampleValue(again.body, StateSeries("connecting")), 1.0);

        const HttpReply fine = HttpGet(port, "/metrics");
        EXPECT_EQ(fine.status, 200);
        EXPECT_LT(fine.elapsed, http.scrapeTimeout / 2);
        EXPECT_EQ(SampleValue(fine.body, "farweave_up"), 1.0);
    }
    // One logon attempt, not one per scrape.
    EXPECT_EQ(stuck->Status().greetingsReceived, 1u);
}

TEST(ExporterSessionTest, ATargetByHostNameIsLookedUpOffTheLoop) {
    auto broker = StartSessionBroker();
    InProcessExporter exporter;
    TargetSession::Settings target = InProcessExporter::Target(broker->Port());
    ASSERT_TRUE(exporter.Start(target, {"127.0.0.1:*", "localhost:*", "*.invalid:*"}));
    const int port = exporter.Port();
    const std::string byName = "/probe?target=localhost:" + std::to_string(broker->Port());
    EXPECT_TRUE(Eventually(
        [&] { return SampleValue(HttpGet(port, byName).body, "farweave_up") == 1.0; }, 10s));
    // A name without an address is a broker that cannot be reached, tried again later.
    const std::string nowhere = "/probe?target=no-such-broker.invalid:7250";
    EXPECT_TRUE(Eventually(
        [&] {
            return SampleValue(HttpGet(port, nowhere).body, StateSeries("no_connection")) == 1.0;
        },
        20s));
    EXPECT_EQ(SampleValue(HttpGet(port, "/metrics").body, "farweave_up"), 1.0);
}

TEST(ExporterSessionTest, ThreadsDoNotGrowWithTheTargets) {
    constexpr int kTargets = 50;
    std::vector<std::unique_ptr<BrokerSimulator>> brokers;
    for (int i = 0; i < kTargets; ++i) {
        brokers.push_back(StartSessionBroker());
    }
    InProcessExporter exporter;
    ASSERT_TRUE(exporter.Start(InProcessExporter::Target(brokers[0]->Port(), 2000ms),
                               {"127.0.0.1:*"}, {}, kTargets));
    const int port = exporter.Port();
    auto probeUp = [&](int i) {
        return SampleValue(HttpGet(port, "/probe?target=" + TargetOf(*brokers[i])).body,
                           "farweave_up") == 1.0;
    };
    ASSERT_TRUE(Eventually([&] { return probeUp(0); }, 10s));
    const int withOne = ThreadCount();

    // A target's first scrape waits for its first refresh: the broker's figures come at once.
    for (int i = 1; i < kTargets; ++i) {
        EXPECT_TRUE(probeUp(i)) << i;
    }
    EXPECT_EQ(SampleValue(HttpGet(port, "/metrics").body, "farweave_exporter_targets"),
              static_cast<double>(kTargets));
    // Every broker has its session and notification connection...
    for (const auto& broker : brokers) {
        EXPECT_TRUE(broker->WaitFor(
            [](const SimulatorStatus& status) {
                return status.sessions.size() == 1 &&
                       status.sessions[0].notificationConnections == 1;
            },
            10s));
    }
    // ...and the exporter runs them all on the threads it had for one.
    EXPECT_EQ(ThreadCount(), withOne);
}

}  // namespace

}  // namespace farweave::test
