#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exporter/BasicAuthenticator.h"
#include "exporter/TlsServerContext.h"
#include "exporter/WebConfig.h"

namespace farweave {

// The web configuration in force, read again when its file or a certificate, key or CA file it
// names changes: each request and each TLS connection asks for the current one, so a renewed
// certificate is served on the next connection. A change that does not load (bad YAML, a key
// that does not match) keeps the last good configuration; the log and the exporter's metrics
// say so.
class WebConfigSource {
  public:
    using Log = std::function<void(const std::string&)>;

    struct State {
        WebConfig config;
        TlsContextPtr tls;  // null without tls_server_config
    };

    // Reads path; null with error (file, line, key) when the configuration is bad.
    static std::unique_ptr<WebConfigSource> Open(const std::string& path, Log log,
                                                 std::string& error);

    // The configuration in force, after a reload when a watched file changed.
    std::shared_ptr<const State> Current();
    bool TlsEnabled() const { return tlsEnabled_; }
    const std::string& Path() const { return path_; }

    // Checks an Authorization header (null: none) against the users of state; true when the
    // state has no users.
    bool Authorized(const State& state, const char* header);

    bool LastReloadSucceeded() const { return lastReloadOk_.load(); }
    // Unix time of the last successful load.
    double LastSuccessSeconds() const { return lastSuccess_.load(); }
    std::string MetricsText() const;

  private:
    struct Stamp {
        std::string path;
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0;
        std::int64_t changed = 0;
        bool operator==(const Stamp& other) const;
    };

    WebConfigSource(std::string path, Log log) : path_(std::move(path)), log_(std::move(log)) {}
    // A configuration and its TLS context from the file as it is now.
    std::shared_ptr<State> Read(std::vector<std::string>& files, std::string& error) const;
    static std::vector<Stamp> StampsOf(const std::vector<std::string>& files);

    const std::string path_;
    const Log log_;
    bool tlsEnabled_ = false;
    BasicAuthenticator authenticator_;

    std::mutex mutex_;
    std::shared_ptr<const State> current_;
    std::vector<Stamp> stamps_;
    std::atomic<bool> lastReloadOk_{true};
    std::atomic<double> lastSuccess_{0.0};
};

}  // namespace farweave
