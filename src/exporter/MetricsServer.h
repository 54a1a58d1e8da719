#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "exporter/LandingPage.h"

struct mg_context;
struct mg_connection;

namespace farweave {

class TargetPool;
class TlsFront;
class WebConfigSource;

// The exporter's HTTP side, on civetweb: /metrics serves the default target and the exporter's
// own metrics, /probe?target=HOST:PORT one allowed target. civetweb bounds what a client can
// hold: a fixed number of worker threads (one per connection, more wait in its queue), the
// size of a request head, and the time a request may take to arrive in full.
class MetricsServer {
  public:
    struct Settings {
        std::string listenHost = "127.0.0.1";  // a name or dotted IPv4 address
        int listenPort = 9464;                 // 0: any free port
        int maxConnections = 32;
        std::chrono::milliseconds requestTimeout{10000};
        // The longest a scrape waits for a refresh it asked for.
        std::chrono::milliseconds scrapeTimeout{10000};
        // Each target's refresh interval, served beside its refresh duration for alerting.
        std::chrono::milliseconds refreshInterval{15000};
        // TLS, basic auth and response headers; null: plain HTTP for anyone. Outlives the server.
        WebConfigSource* web = nullptr;
        // The brokers the page at / lists; unset: none listed.
        LandingPage::TargetSource targets;
    };

    // The longest request head taken; a longer one is answered 400 and its connection closed.
    static constexpr int kMaxRequestHead = 8192;
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Why a request got no metrics, or old ones: the reasons of the scrape error counter.
    enum Reason : std::size_t {
        kBadRequest,        // a malformed, oversized or too slow request head
        kNotFound,          // a path the exporter does not serve
        kMethodNotAllowed,  // anything but GET and HEAD
        kPayloadTooLarge,   // a request with a body
        kBadTarget,         // a probe without a target, or one that is not HOST[:PORT]
        kTargetNotAllowed,  // a probe of a target no --allow-target pattern matches
        kStaleData,         // the refresh asked for did not end in time: the last data went out
        kUnauthorized,      // no credentials, or wrong ones, where basic auth is asked for
        kOther,
        kReasonCount
    };

    MetricsServer(TargetPool& pool, Settings settings);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens and serves; false with error set when it cannot.
    bool Start(std::string& error);
    // Stops listening and waits for the requests being served.
    void Stop();
    // The port listened on, once started.
    int Port() const { return port_; }
    // The HTTP server's own port: Port() without TLS, else a loopback one that serves only
    // the TLS front's connections.
    int HttpPort() const { return httpPort_; }
    // The listening address as "a.b.c.d:port".
    const std::string& Address() const { return address_; }
    // "https" behind TLS, else "http".
    const char* Scheme() const { return front_ ? "https" : "http"; }

    std::uint64_t Errors(Reason reason) const { return errors_[reason].load(); }
    static const char* ReasonName(std::size_t reason);

  private:
    static int HandleRequest(mg_connection* connection, void* server);
    static int HandleError(mg_connection* connection, int status, const char* message);
    int Serve(mg_connection* connection);
    int Admit(mg_connection* connection);
    int ServeScrape(mg_connection* connection, bool probe, bool head);
    std::chrono::steady_clock::time_point ScrapeDeadline(mg_connection* connection) const;
    std::string ExporterText() const;
    int Refuse(mg_connection* connection, int status, Reason reason, const std::string& text,
               const char* allow = nullptr);
    void Count(Reason reason) { ++errors_[reason]; }

    TargetPool& pool_;
    const Settings settings_;
    mg_context* context_ = nullptr;
    std::unique_ptr<TlsFront> front_;
    bool libraryStarted_ = false;
    int port_ = 0;
    int httpPort_ = 0;
    std::string address_;
    std::array<std::atomic<std::uint64_t>, kReasonCount> errors_{};
};

}  // namespace farweave
