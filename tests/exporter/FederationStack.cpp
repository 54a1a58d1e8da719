// Many exporters behind one Prometheus, as the README shows: each site's exporter has its own
// Prometheus, and a global one gathers them through /federate.
#include <gtest/gtest.h>

#include <set>

#include "PrometheusTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

// Builds one site's Prometheus configuration, which sets the external label site and has two jobs.
// The farweave job scrapes the exporter itself. The farweave-probe job lists the brokers, and its
// relabeling copies each broker address into the target query parameter and the instance label,
// then sends the scrape to the exporter's /probe instead.
std::string SiteConfig(const std::string& site, int exporterPort,
                       const std::vector<std::string>& brokers) {
    std::string targets;
    for (const std::string& broker : brokers) {
        targets += (targets.empty() ? "'" : ", '") + broker + "'";
    }
    const std::string exporter = "127.0.0.1:" + std::to_string(exporterPort);
    return "global:\n"
           "  scrape_interval: 1s\n"
           "  scrape_timeout: 1s\n"
           "  external_labels:\n"
           "    site: " +
           site +
           "\n"
           "scrape_configs:\n"
           "  - job_name: farweave\n"
           "    static_configs:\n"
           "      - targets: ['" +
           exporter +
           "']\n"
           "  - job_name: farweave-probe\n"
           "    metrics_path: /probe\n"
           "    static_configs:\n"
           "      - targets: [" +
           targets +
           "]\n"
           "    relabel_configs:\n"
           "      - source_labels: [__address__]\n"
           "        target_label: __param_target\n"
           "      - source_labels: [__param_target]\n"
           "        target_label: instance\n"
           "      - target_label: __address__\n"
           "        replacement: '" +
           exporter + "'\n";
}

TEST(FederationStack, AGlobalPrometheusSeesEveryBrokerOfEverySite) {
    if (FindProgram("prometheus").empty()) {
        GTEST_SKIP() << "prometheus is not installed (scripts/setup installs it)";
    }
    std::vector<std::unique_ptr<BrokerSimulator>> brokers;
    std::vector<std::string> addresses;
    // Client counts of 5, 6 and 7 give each broker a different farweave_clients sum, so a series
    // from one broker cannot pass as another's in the per-broker checks below.
    for (int i = 0; i < 3; ++i) {
        BrokerOptions options;
        // Port 0 lets the simulator take any free port; the address list is built from Port()
        // after Start succeeds.
        options.port = 0;
        options.manualClock = true;
        options.world.debugRate = 0;
        options.world.clientCount = 5 + i;
        brokers.push_back(std::make_unique<BrokerSimulator>(options));
        ASSERT_TRUE(brokers.back()->Start()) << brokers.back()->LastError();
        addresses.push_back("127.0.0.1:" + std::to_string(brokers.back()->Port()));
    }
    // Site a: one exporter for two brokers; site b: one for the third.
    InProcessExporter exporterA;
    // Each exporter's default target is one broker; brokers[1] has no exporter of its own and is
    // reached only through site a's probe job.
    ASSERT_TRUE(exporterA.Start(InProcessExporter::Target(brokers[0]->Port()), {"127.0.0.1:*"}));
    InProcessExporter exporterB;
    ASSERT_TRUE(exporterB.Start(InProcessExporter::Target(brokers[2]->Port()), {"127.0.0.1:*"}));

    ScratchDir dir;
    PrometheusServer siteA;
    PrometheusServer siteB;
    ASSERT_TRUE(
        siteA.Start(dir / "a", SiteConfig("a", exporterA.Port(), {addresses[0], addresses[1]})));
    ASSERT_TRUE(siteB.Start(dir / "b", SiteConfig("b", exporterB.Port(), {addresses[2]})));
    PrometheusServer global;
    // honor_labels true keeps the job, instance and site labels that the site servers attach,
    // rather than replacing them with the federate job and the site server's address. The match[]
    // selector takes every series whose job begins with farweave.
    ASSERT_TRUE(global.Start(dir / "global",
                             "global:\n"
                             "  scrape_interval: 1s\n"
                             "  scrape_timeout: 1s\n"
                             "scrape_configs:\n"
                             "  - job_name: federate\n"
                             "    honor_labels: true\n"
                             "    metrics_path: /federate\n"
                             "    params:\n"
                             "      'match[]': ['{job=~\"farweave.*\"}']\n"
                             "    static_configs:\n"
                             "      - targets: ['" +
                                 siteA.Address() + "', '" + siteB.Address() + "']\n"));

    // Every broker, with its own instance and its site, and the figures its site has.
    const auto brokersSeen = [&] {
        // Maps instance to site; a failed query yields an empty list through value_or, so the map
        // stays empty and the wait keeps polling.
        std::map<std::string, std::string> seen;
        for (const auto& series : global.Query("farweave_up{job=\"farweave-probe\"} == 1")
                                      .value_or(std::vector<PrometheusServer::Series>{})) {
            seen[series.labels.at("instance")] = series.labels.at("site");
        }
        return seen;
    };
    const std::map<std::string, std::string> expected = {
        {addresses[0], "a"}, {addresses[1], "a"}, {addresses[2], "b"}};
    // Requires an exact match, so a missing broker, an extra instance or a broker filed under the
    // wrong site all keep this false.
    EXPECT_TRUE(Eventually([&] { return brokersSeen() == expected; }, 60s, 250ms))
        << "the global Prometheus saw " << brokersSeen().size() << " brokers";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string query =
            "sum(farweave_clients{job=\"farweave-probe\",instance=\"" + addresses[i] + "\"})";
        // The first two addresses belong to site a and the third to site b, as set up above.
        PrometheusServer& site = i < 2 ? siteA : siteB;
        EXPECT_TRUE(Eventually(
            [&] {
                const auto there = site.Value(query);
                // Checks the site's own value first so that two empty answers, which compare equal
                // as empty optionals, do not count as agreement.
                return there && global.Value(query) == there;
            },
            20s, 250ms))
            << addresses[i];
    }
    // The exporters themselves, one per site.
    EXPECT_TRUE(global.Becomes("count(farweave_exporter_build_info)", 2));
    // Counting by site gives 2 only when the two build-info series carry different site labels,
    // which shows each site's external label survived federation.
    EXPECT_EQ(global.Value("count(count by (site) (farweave_exporter_build_info))"), 2.0);
}

}  // namespace

}  // namespace farweave::test
