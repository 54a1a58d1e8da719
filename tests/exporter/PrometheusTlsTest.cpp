// A real Prometheus scrapes the exporter over HTTPS with basic auth, as a site deploys it, and
// gets what it gets over plain HTTP; the scrapes it makes wrongly fail.
#include <gtest/gtest.h>

#include "PrometheusTestSupport.h"
#include "TlsTestSupport.h"
#include "broker/BrokerSimulator.h"
#include "exporter/WebConfigSource.h"

namespace farweave::test {

namespace {

// The test compares what one Prometheus scrapes from the same broker through a plain exporter and
// through a TLS one with basic auth, and checks that misconfigured jobs get nothing.
TEST(PrometheusTlsTest, ScrapesOverHttpsWithBasicAuthTheSameAsOverHttp) {
    // Skips rather than fails when the prometheus program is absent.
    if (FindProgram("prometheus").empty()) {
        GTEST_SKIP() << "prometheus is not installed (scripts/setup installs it)";
    }
    TestCertificates certs;
    ASSERT_TRUE(certs.MakeAll());
    BrokerOptions options;
    options.port = 0;
    // With a manual clock the simulated world moves only through AdvanceWorld, so both exporters
    // report the same fixed state.
    options.manualClock = true;
    options.world.clientCount = 20;
    options.world.periodicCount = 6;
    options.world.asyncCount = 30;
    options.world.debugRate = 0;
    options.world.seed = 11;
    BrokerSimulator broker(options);
    ASSERT_TRUE(broker.Start()) << broker.LastError();
    broker.AdvanceWorld(std::chrono::minutes(20));
    const std::string brokerAddress = "127.0.0.1:" + std::to_string(broker.Port());

    // The same broker behind a plain exporter and behind one with TLS and a password.
    InProcessExporter plain;
    ASSERT_TRUE(plain.Start(InProcessExporter::Target(broker.Port())));
    // The certificate names are relative, so they are resolved beside web.yml, which lies in the
    // certificate directory. Only a bcrypt hash of "scrape pass" is stored.
    std::ofstream(certs.Path("web.yml"))
        << "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
           "basic_auth_users:\n  prometheus: "
        << BcryptHash("scrape pass") << "\n";
    std::string error;
    auto web = WebConfigSource::Open(certs.Path("web.yml"), nullptr, error);
    ASSERT_TRUE(web) << error;
    InProcessExporter secure;
    MetricsServer::Settings http;
    // The settings hold a raw pointer. web is declared before secure, so it is destroyed after it
    // and outlives the exporter.
    http.web = web.get();
    ASSERT_TRUE(secure.Start(InProcessExporter::Target(broker.Port()), {}, http));
    const std::string plainAddress = "127.0.0.1:" + std::to_string(plain.Port());
    const std::string secureAddress = "127.0.0.1:" + std::to_string(secure.Port());

    // Config fragments are indented four spaces so they nest under a job entry that job() builds.
    const std::string tls =
        "    scheme: https\n    tls_config:\n      ca_file: " + certs.Path("ca.crt") + "\n";
    const auto auth = [](const std::string& password) {
        return "    basic_auth:\n      username: prometheus\n      password: '" + password + "'\n";
    };
    const auto job = [](const std::string& name, const std::string& address,
                        const std::string& extra) {
        return "  - job_name: " + name + "\n" + extra + "    static_configs:\n      - targets: ['" +
               address + "']\n";
    };
    // The relabelling copies the job's target into the target parameter and the instance label,
    // then points __address__ at the secure exporter. Prometheus therefore scrapes
    // secureAddress/probe?target=brokerAddress.
    const std::string probe =
        "    metrics_path: /probe\n"
        "    relabel_configs:\n"
        "      - source_labels: [__address__]\n"
        "        target_label: __param_target\n"
        "      - source_labels: [__param_target]\n"
        "        target_label: instance\n"
        "      - target_label: __address__\n"
        "        replacement: '" +
        secureAddress + "'\n";
    // dir is declared before prometheus, so the server is stopped before its directory is removed.
    ScratchDir dir;
    PrometheusServer prometheus;
    ASSERT_TRUE(prometheus.Start(
        dir / "prometheus",
        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n" +
            job("plain", plainAddress, "") +
            job("secure", secureAddress, tls + auth("scrape pass")) +
            job("secure-probe", brokerAddress, tls + auth("scrape pass") + probe) +
            job("wrong-password", secureAddress, tls + auth("scrape pas")) +
            job("no-password", secureAddress, tls) +
            job("plain-to-tls", secureAddress, auth("scrape pass")) +
            job("untrusted-ca", secureAddress,
                "    scheme: https\n    tls_config:\n      ca_file: " + certs.Path("rogue-ca.crt") +
                    "\n" + auth("scrape pass"))));

    // up is Prometheus's own scrape-health series, while farweave_up exists only if the exporter's
    // body was actually read.
    EXPECT_TRUE(prometheus.Becomes("up{job=\"secure\"}", 1));
    EXPECT_TRUE(prometheus.Becomes("farweave_up{job=\"secure-probe\"}", 1));
    EXPECT_TRUE(prometheus.Becomes("farweave_up{job=\"plain\"}", 1));
    for (const char* refused : {"wrong-password", "no-password", "plain-to-tls", "untrusted-ca"}) {
        EXPECT_TRUE(prometheus.Becomes("up{job=\"" + std::string(refused) + "\"}", 0)) << refused;
        // count() over an empty vector returns no result rather than 0, so Value gives nullopt
        // when the job scraped nothing.
        EXPECT_EQ(prometheus.Value("count(farweave_up{job=\"" + std::string(refused) + "\"})"),
                  std::nullopt)
            << refused << " got metrics";
    }

    // Both exporters are clients of the broker, so both see the same world once each has
    // refreshed after the other logged on.
    const std::vector<std::string> families = {"farweave_clients", "farweave_async_processes",
                                               "farweave_periodic_processes",
                                               "farweave_periodic_processes_enabled"};
    for (const std::string& family : families) {
        const auto same = [&](const std::string& job) {
            const auto over = [&](const std::string& one) {
                std::map<std::string, double> values;
                for (const auto& series : prometheus.Query(family + "{job=\"" + one + "\"}")
                                              .value_or(std::vector<PrometheusServer::Series>{})) {
                    // Each series is keyed by its kind label, or else its state label, or else "".
                    // This assumes that, within one family, series differ by one of those labels.
                    values[series.labels.count("kind")    ? series.labels.at("kind")
                           : series.labels.count("state") ? series.labels.at("state")
                                                          : ""] = series.value;
                }
                return values;
            };
            const auto plainValues = over("plain");
            // Requiring a non-empty plain result keeps two empty answers from counting as equal.
            return !plainValues.empty() && plainValues == over(job);
        };
        EXPECT_TRUE(Eventually([&] { return same("secure"); }, 20s, 250ms)) << family;
        EXPECT_TRUE(Eventually([&] { return same("secure-probe"); }, 20s, 250ms)) << family;
    }
    // Sums over all series, so a mismatch anywhere in farweave_clients shows here too.
    EXPECT_EQ(prometheus.Value("sum(farweave_clients{job=\"secure\"})"),
              prometheus.Value("sum(farweave_clients{job=\"plain\"})"));
}

}  // namespace

}  // namespace farweave::test
