// The shipped alerting rules at work: a real Prometheus evaluates them on the exporter's metrics
// and a real Alertmanager delivers the alert to a webhook here, when a simulated broker stops
// and again when it returns. The rules' durations are shortened on a copy, nothing else.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "PrometheusTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

// An HTTP server that takes Alertmanager's webhook posts and keeps each alert it names.
class WebhookReceiver {
  public:
    // One alert as a webhook post names it. Every label value is kept as a string, keyed by label
    // name.
    struct Alert {
        std::string status;  // firing or resolved
        std::map<std::string, std::string> labels;
    };

    // Binding port 0 on loopback lets the system choose a free port, and getsockname reads it
    // back. A failed socket call leaves -1, which makes bind fail, so the method returns false.
    // The thread is started only after all three steps succeed.
    bool Start() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 16) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        port_ = ntohs(address.sin_port);
        // The thread accepts connections until the listening socket is shut down.
        thread_ = std::thread([this] { Main(); });
        return true;
    }

    // Shutting down the listening socket makes the blocked accept4 fail, so Main returns and join
    // cannot hang. The descriptor is closed only after the join, so the thread never uses a closed
    // descriptor.
    ~WebhookReceiver() {
        if (listenFd_ >= 0) {
            ::shutdown(listenFd_, SHUT_RDWR);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listenFd_ >= 0) {
            ::close(listenFd_);
        }
    }

    int Port() const { return port_; }

    // Returns a copy taken under the lock, because the server thread may append while the test
    // polls.
    std::vector<Alert> Alerts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return alerts_;
    }

  private:
    // Handles one request per connection and answers 200 before parsing, so a body that is not
    // JSON still counts as delivered. Parsing with exceptions off yields a discarded value instead
    // of throwing, and a post without alerts is skipped.
    void Main() {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            // The reply reader is reused to read the request, and the body it collects is the
            // posted JSON. It waits at most 5 s.
            const HttpReply request = ReadReply(fd, Clock::now(), Clock::now() + 5s);
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(fd);
            const auto json = nlohmann::json::parse(request.body, nullptr, false);
            if (json.is_discarded() || !json.contains("alerts")) {
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // The alerts are appended in the order the post lists them. The shared list only
            // grows, which lets the test count from an index it took earlier.
            for (const auto& item : json["alerts"]) {
                Alert alert;
                alert.status = item.value("status", "");
                for (const auto& [name, value] : item["labels"].items()) {
                    alert.labels[name] = value.get<std::string>();
                }
                alerts_.push_back(std::move(alert));
            }
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Alert> alerts_;
};

// A file that cannot be opened yields empty text, which the check on the rule name then fails on.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each program is found up front, so a machine without them skips instead of failing.
TEST(AlertingStack, AlertmanagerDeliversBrokerDownAndItsResolution) {
    const std::string alertmanager = FindProgram("prometheus-alertmanager");
    if (FindProgram("prometheus").empty() || alertmanager.empty()) {
        GTEST_SKIP() << "prometheus and prometheus-alertmanager are not installed (scripts/setup)";
    }
    // The options are kept so that the broker restarted later reuses them, including the port
    // filled in below. That port is what Prometheus scrapes and what the instance label holds.
    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.debugRate = 0;
    options.world.asyncCount = 0;
    auto broker = std::make_unique<BrokerSimulator>(options);
    ASSERT_TRUE(broker->Start()) << broker->LastError();
    options.port = broker->Port();
    const std::string brokerAddress = "127.0.0.1:" + std::to_string(broker->Port());

    InProcessExporter exporter;
    ASSERT_TRUE(exporter.Start(InProcessExporter::Target(broker->Port())));

    WebhookReceiver hook;
    ASSERT_TRUE(hook.Start());
    ScratchDir dir;
    const int alertmanagerPort = FreeLoopbackPort();
    // group_wait and group_interval of 1 s send notices within seconds. The one-hour
    // repeat_interval keeps a firing alert from being posted again during the test, and
    // send_resolved makes the resolution a post of its own.
    std::ofstream(dir / "alertmanager.yml") << "route:\n"
                                               "  receiver: hook\n"
                                               "  group_by: [alertname, instance]\n"
                                               "  group_wait: 1s\n"
                                               "  group_interval: 1s\n"
                                               "  repeat_interval: 1h\n"
                                               "receivers:\n"
                                               "  - name: hook\n"
                                               "    webhook_configs:\n"
                                               "      - url: http://127.0.0.1:"
                                            << hook.Port()
                                            << "/alerts\n"
                                               "        send_resolved: true\n";
    ChildProcess alertmanagerProcess;
    // An empty cluster listen address runs Alertmanager alone, with no peers to wait for.
    ASSERT_TRUE(alertmanagerProcess.Start(
        {alertmanager, "--config.file=" + (dir / "alertmanager.yml"),
         "--storage.path=" + (dir / "alertmanager"),
         "--web.listen-address=127.0.0.1:" + std::to_string(alertmanagerPort),
         "--cluster.listen-address=", "--log.level=error"},
        {}));
    ASSERT_TRUE(
        Eventually([&] { return HttpGet(alertmanagerPort, "/-/ready").status == 200; }, 60s, 200ms))
        << "Alertmanager did not become ready";

    // The shipped rules with minutes made seconds.
    const std::string rules =
        std::regex_replace(ReadFile(FARWEAVE_RULES_FILE), std::regex("for: ([0-9]+)m"), "for: $1s");
    // Guards that the rules file was read and still holds the rule the test relies on.
    ASSERT_NE(rules.find("alert: FarweaveBrokerDown"), std::string::npos);
    std::filesystem::create_directories(dir / "prometheus");
    std::ofstream(dir / "prometheus/rules.yml") << rules;
    PrometheusServer prometheus;
    // The relabelling passes the broker address as the target query parameter and as the instance
    // label, then points the scrape at the exporter. Each scrape is therefore
    // /probe?target=broker, and the alert carries the broker's address.
    ASSERT_TRUE(prometheus.Start(dir / "prometheus",
                                 "global:\n"
                                 "  scrape_interval: 1s\n"
                                 "  scrape_timeout: 1s\n"
                                 "  evaluation_interval: 1s\n"
                                 "rule_files: [rules.yml]\n"
                                 "alerting:\n"
                                 "  alertmanagers:\n"
                                 "    - static_configs:\n"
                                 "        - targets: ['127.0.0.1:" +
                                     std::to_string(alertmanagerPort) +
                                     "']\n"
                                     "scrape_configs:\n"
                                     "  - job_name: farweave-probe\n"
                                     "    metrics_path: /probe\n"
                                     "    static_configs:\n"
                                     "      - targets: ['" +
                                     brokerAddress +
                                     "']\n"
                                     "    relabel_configs:\n"
                                     "      - source_labels: [__address__]\n"
                                     "        target_label: __param_target\n"
                                     "      - source_labels: [__param_target]\n"
                                     "        target_label: instance\n"
                                     "      - target_label: __address__\n"
                                     "        replacement: '127.0.0.1:" +
                                     std::to_string(exporter.Port()) + "'\n"));
    // The first scrape must see the broker up before the absence of the alert means anything.
    ASSERT_TRUE(prometheus.Becomes("farweave_up", 1));
    const auto alerts = prometheus.Query("ALERTS{alertname=\"FarweaveBrokerDown\"}");
    ASSERT_TRUE(alerts && alerts->empty()) << "the broker counted as down before it stopped";
    // Alerts that arrived before this point are ignored, so only posts caused by the stop and the
    // restart count.
    const std::size_t before = hook.Alerts().size();
    const auto delivered = [&](const std::string& status) {
        const auto alerts = hook.Alerts();
        for (std::size_t i = before; i < alerts.size(); ++i) {
            const auto& labels = alerts[i].labels;
            if (alerts[i].status == status && labels.count("alertname") &&
                labels.at("alertname") == "FarweaveBrokerDown" && labels.count("instance") &&
                labels.at("instance") == brokerAddress && labels.count("severity") &&
                labels.at("severity") == "page") {
                return true;
            }
        }
        return false;
    };

    // Destroying the simulator stops the broker, and the rule with its shortened duration then has
    // to fire.
    broker.reset();
    EXPECT_TRUE(Eventually([&] { return delivered("firing"); }, 60s, 250ms))
        << "no firing FarweaveBrokerDown reached the webhook";
    // No resolution may come while the broker is still stopped.
    EXPECT_FALSE(delivered("resolved"));

    // The same options give the same port, so the same scrape target and instance label come back.
    broker = std::make_unique<BrokerSimulator>(options);
    ASSERT_TRUE(broker->Start()) << broker->LastError();
    EXPECT_TRUE(Eventually([&] { return delivered("resolved"); }, 60s, 250ms))
        << "the resolution did not reach the webhook";

    // SIGTERM lets Alertmanager end by itself, and Finish checks that it exits within 20 s.
    alertmanagerProcess.Signal(SIGTERM);
    EXPECT_TRUE(alertmanagerProcess.Finish(20s).exited);
}

}  // namespace

}  // namespace farweave::test
