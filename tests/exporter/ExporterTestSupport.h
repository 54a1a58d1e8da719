/*
 * Helpers shared by the exporter tests. They cover a raw HTTP/1.1 client over loopback TCP that
 * reads a reply up to its Content-Length, a reader for one series in exposition text, process
 * probes through /proc, a promtool runner, and InProcessExporter, which wires a TargetPool to a
 * MetricsServer on a free loopback port. HttpGet builds the request and passes it to RawExchange,
 * which connects, sends and calls ReadReply with a deadline counted from before the connect.
 * Eventually polls a condition and is how the tests wait for state that changes on other threads.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/ChildProcess.h"
#include "exporter/MetricsServer.h"
#include "exporter/TargetPool.h"

namespace farweave::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What came back for one request on a fresh loopback connection.
struct HttpReply {
    bool answered = false;  // a status line arrived
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;  // the exporter closed the connection
    // Measured from before the connect until ReadReply stops, whether the reply was complete, the
    // peer closed or the limit passed.
    std::chrono::milliseconds elapsed{0};
};

// A connected loopback socket, or -1.
inline int ConnectLoopback(int port) {
    // If socket fails, fd is -1, connect is skipped and -1 is returned as it is.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in
        // the test process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // 0 or an error stops sending; after a partial send the loop sends the rest.
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads an answer until its body is complete, the peer closes, or the limit passes.
inline HttpReply ReadReply(int fd, Clock::time_point started, Clock::time_point deadline) {
    HttpReply reply;
    std::string data;
    std::optional<std::size_t> bodyLength;
    std::size_t headEnd = std::string::npos;
    for (;;) {
        // The reply is complete when the bytes after the blank line reach Content-Length: with the
        // head ending at offset 100 and a length of 20, 124 bytes are needed. Without that header
        // the loop stops only on close or at the deadline.
        if (headEnd != std::string::npos && bodyLength &&
            data.size() >= headEnd + 4 + *bodyLength) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{fd, POLLIN, 0};
        // poll gets only the milliseconds left, so the total wait never runs past the deadline. A
        // timeout or poll error ends reading with what has arrived, and closed stays false.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close by the peer; a receive error is also recorded as closed.
        if (got <= 0) {
            reply.closed = true;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        // The head is parsed only once. The header must match Content-Length: exactly, case
        // included; it is 16 characters long, and strtoull reads the digits that follow.
        if (headEnd == std::string::npos &&
            (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            reply.head = data.substr(0, headEnd);
            const std::size_t at = reply.head.find("Content-Length: ");
            if (at != std::string::npos) {
                bodyLength = std::strtoull(reply.head.c_str() + at + 16, nullptr, 10);
            }
        }
    }
    reply.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    // A status line needs the HTTP/1. prefix and more than 12 bytes; the code is read from offset
    // 9, just after HTTP/1.1 and its space.
    if (data.rfind("HTTP/1.", 0) == 0 && data.size() > 12) {
        reply.answered = true;
        reply.status = std::atoi(data.c_str() + 9);
    }
    // Without a blank line the body stays empty, even if some bytes arrived.
    if (headEnd != std::string::npos) {
        reply.body = data.substr(headEnd + 4);
    }
    return reply;
}

// Sends request as it is on a new connection and reads the answer.
inline HttpReply RawExchange(int port, std::string_view request,
                             std::chrono::milliseconds limit = 10s) {
    const auto started = Clock::now();
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
        // A failed connect gives the default reply: answered false, status 0 and elapsed 0.
        return {};
    }
    // A send failure is ignored and the read still runs to close or the limit. An empty request
    // sends nothing at all, which is how a silent client is made.
    SendAll(fd, request);
    HttpReply reply = ReadReply(fd, started, started + limit);
    ::close(fd);
    return reply;
}

inline HttpReply HttpGet(int port, std::string_view target, std::string_view headers = {},
                         std::chrono::milliseconds limit = 10s) {
    std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    request += headers;
    // Each extra header must end with CRLF of its own; Connection: close asks the server to end
    // the connection after one reply.
    request += "Connection: close\r\n\r\n";
    return RawExchange(port, request, limit);
}

inline std::string UrlEncode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and -_.~ pass unchanged; every other byte becomes %XX in uppercase hex,
        // so a space becomes %20.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

// The value of one series as the exposition text gives it ("name" or "name{labels}", labels
// in the order written); none when absent.
inline std::optional<double> SampleValue(const std::string& text, std::string_view series) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The line must start with the exact series text followed by a space, so farweave_up does
        // not match farweave_up_total or farweave_up{...}; the first matching line wins.
        if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
            line[series.size()] == ' ') {
            // strtod reads the value and stops before anything after it, such as a timestamp.
            return std::strtod(line.c_str() + series.size() + 1, nullptr);
        }
    }
    return std::nullopt;
}

// Resident set size of this process in KiB.
inline long ResidentKilobytes(pid_t pid = 0) {
    // pid 0 means this process; any other pid reads that process's status file.
    std::ifstream status(pid == 0 ? "/proc/self/status"
                                  : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The number after VmRSS:, which the status file gives in kB; -1 when the line or the
            // file is missing.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

inline std::string FindProgram(const std::string& name) {
    // Only these three directories are searched, not PATH, and the first executable match wins.
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = dir + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Runs `promtool check metrics` on text; none when promtool is missing.
inline std::optional<ChildProcess::Result> Promtool(const std::string& text) {
    const std::string promtool = FindProgram("promtool");
    if (promtool.empty()) {
        return std::nullopt;
    }
    char name[] = "/tmp/farweave-metrics-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    // Written in binary mode so the text reaches promtool byte for byte.
    std::ofstream(name, std::ios::binary) << text;
    ChildProcess child;
    // Run through the shell so the file can be redirected into promtool's standard input.
    child.Start({"/bin/sh", "-c", promtool + " check metrics < " + name}, {});
    ChildProcess::Result result = child.Finish(30s);
    ::unlink(name);
    return result;
}

// The exporter's library parts in this process: a target pool and the HTTP server.
struct InProcessExporter {
    std::unique_ptr<TargetPool> pool;
    std::unique_ptr<MetricsServer> server;

    static TargetSession::Settings Target(int brokerPort,
                                          std::chrono::milliseconds refresh = 1000ms) {
        TargetSession::Settings settings;
        settings.target = *TargetName::Parse("127.0.0.1:" + std::to_string(brokerPort));
        settings.refreshInterval = refresh;
        settings.replyTimeout = 3s;
        return settings;
    }

    bool Start(TargetSession::Settings target, std::vector<std::string> allow = {},
               MetricsServer::Settings http = {}, std::size_t maxTargets = 64) {
        // With no allow list, only the default target itself may be probed.
        if (allow.empty()) {
            allow.push_back(target.target.Text());
        }
        pool = std::make_unique<TargetPool>(target, TargetAllowList(std::move(allow)), maxTargets);
        http.listenHost = "127.0.0.1";
        http.listenPort = 0;
        // The server gets the same refresh interval as the sessions.
        http.refreshInterval = target.refreshInterval;
        server = std::make_unique<MetricsServer>(*pool, http);
        std::string error;
        return server->Start(error);
    }

    int Port() const { return server->Port(); }

    // The sessions are stopped before the server. Afterwards the members are destroyed in reverse
    // order of declaration, server before pool.
    ~InProcessExporter() {
        if (pool) {
            pool->StopAll();
        }
        if (server) {
            server->Stop();
        }
    }
};

// Polls until done holds or the limit passes.
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 50ms) {
    const auto deadline = Clock::now() + limit;
    // done is checked before every sleep, so a condition that already holds returns at once; a
    // last check can come up to one step after the limit before false is returned.
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace farweave::test
