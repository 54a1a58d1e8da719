/*
 * Test helpers that run a real Prometheus binary on loopback. FreeLoopbackPort gets a port from
 * the kernel, and PrometheusServer::Start uses it as the listen address. Start writes the given
 * configuration into a directory, often one from ScratchDir, then launches the program through
 * ChildProcess and polls /-/ready until the server answers. Query turns the instant-query JSON
 * into Series, Value narrows that to exactly one result, and Becomes polls Value until it matches.
 * Start must succeed before any query; until then Port() is 0. The destructor stops the child with
 * SIGTERM.
 */
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ExporterTestSupport.h"

namespace farweave::test {

// A loopback port nobody listens on at the moment of asking.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialising the struct leaves sin_port zero, so the bind below asks the kernel to
    // choose any free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // getsockname wrote the port in network byte order, so ntohs turns it into a host integer.
    return ntohs(address.sin_port);
}

// A scratch directory, removed with its contents.
class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/farweave-stack-XXXXXX";
        // If mkdtemp fails, path_ stays empty.
        if (::mkdtemp(dir) != nullptr) {
            path_ = dir;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing if the tree is already gone
        // or cannot be removed.
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Joins with '/' so that `dir / "prometheus"` names a child path, returned as a plain string.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// One real Prometheus server with its own configuration and storage, on a loopback port.
class PrometheusServer {
  public:
    // One sample of an instant vector: its whole label set and its value.
    struct Series {
        std::map<std::string, std::string> labels;
        double value = 0;
    };

    // Writes config to dir/prometheus.yml (extra files beside it as given) and waits until the
    // server says it is ready.
    bool Start(const std::string& dir, const std::string& config) {
        // The port is fixed before the config and flags are written, so the listen address, Port()
        // and Address() all agree.
        port_ = FreeLoopbackPort();
        std::filesystem::create_directories(dir);
        // The temporary stream is flushed and closed at the end of this statement, before the
        // child starts and reads the file.
        std::ofstream(dir + "/prometheus.yml") << config;
        const std::string program = FindProgram("prometheus");
        if (program.empty() ||
            !process_.Start(
                {program, "--config.file=" + dir + "/prometheus.yml",
                 "--storage.tsdb.path=" + dir + "/data",
                 "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=error"},
                {})) {
            return false;
        }
        // Polls readiness every 200 ms for up to 60 s, and returns true once /-/ready answers 200.
        return Eventually([&] { return HttpGet(port_, "/-/ready").status == 200; }, 60s, 200ms);
    }

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // An instant query's vector; none when it failed.
    std::optional<std::vector<Series>> Query(const std::string& expression) const {
        // The PromQL expression holds braces, quotes and spaces, so it is URL-encoded before it
        // goes into the query string.
        const HttpReply reply = HttpGet(port_, "/api/v1/query?query=" + UrlEncode(expression));
        // With allow_exceptions set to false, a malformed body yields a discarded value instead of
        // throwing.
        const auto json = nlohmann::json::parse(reply.body, nullptr, false);
        if (json.is_discarded() || json.value("status", "") != "success") {
            return std::nullopt;
        }
        std::vector<Series> out;
        for (const auto& item : json["data"]["result"]) {
            Series series;
            for (const auto& [name, value] : item["metric"].items()) {
                series.labels[name] = value.get<std::string>();
            }
            // Each sample arrives as [timestamp, "value"], with the value as a string, so element
            // 1 is parsed with stod.
            series.value = std::stod(item["value"][1].get<std::string>());
            out.push_back(std::move(series));
        }
        return out;
    }

    // The value of a query with exactly one result.
    std::optional<double> Value(const std::string& expression) const {
        const auto result = Query(expression);
        // Zero or several results both give nullopt, so a caller never reads the value of the
        // wrong series.
        if (!result || result->size() != 1) {
            return std::nullopt;
        }
        return result->front().value;
    }

    bool Becomes(const std::string& expression, double value,
                 std::chrono::milliseconds limit = 30s) const {
        // An optional that holds nothing compares unequal to any double, so a missing series
        // counts as not there yet and polling continues.
        return Eventually([&] { return Value(expression) == value; }, limit, 250ms);
    }

    ~PrometheusServer() {
        process_.Signal(SIGTERM);
        // Waits up to 20 s for the child to exit after the signal.
        process_.Finish(20s);
    }

  private:
    int port_ = 0;
    mutable ChildProcess process_;
};

}  // namespace farweave::test
