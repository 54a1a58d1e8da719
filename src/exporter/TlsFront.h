#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace farweave {

class WebConfigSource;

// TLS in front of the HTTP server: listens on the exporter's address, completes each handshake
// with the current web configuration's certificate, then relays the connection to the HTTP
// server on a loopback port. Debian's HTTP library loads an OpenSSL API that OpenSSL 3 no longer
// has, so the exporter terminates TLS itself. A fixed number of threads serve connections; more
// wait in the kernel's backlog. A handshake must end within the request timeout; a plain HTTP
// request is answered 400 in plain text and closed.
class TlsFront {
  public:
    struct Settings {
        std::string listenAddress;  // dotted IPv4
        int listenPort = 0;         // 0: any free port
        int upstreamPort = 0;       // the HTTP server, on 127.0.0.1
        int maxConnections = 32;
        std::chrono::milliseconds handshakeTimeout{10000};
        // A relayed connection with nothing to carry either way for this long is closed.
        std::chrono::milliseconds idleTimeout{300000};
    };

    TlsFront(WebConfigSource& source, Settings settings);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    bool Start(std::string& error);
    void Stop();
    int Port() const { return port_; }

    // Whether a connection the HTTP server sees from 127.0.0.1:port is one of this front's: the
    // HTTP server refuses any other, so its loopback port is no way around client certificates.
    bool Relays(const char* address, int port) const;

    std::uint64_t HandshakeErrors() const { return handshakeErrors_.load(); }
    std::uint64_t PlainRequests() const { return plainRequests_.load(); }

  private:
    void AcceptMain();
    void WorkerMain();
    void Serve(int client);
    int ConnectUpstream();
    void Forget(int localPort);

    WebConfigSource& source_;
    const Settings settings_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> waiting_;
    int idle_ = 0;
    bool stopping_ = false;
    std::set<int> active_;  // client sockets being served, shut down on stop

    mutable std::mutex relaysMutex_;
    std::set<int> relayPorts_;

    std::atomic<std::uint64_t> handshakeErrors_{0};
    std::atomic<std::uint64_t> plainRequests_{0};

    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

}  // namespace farweave
