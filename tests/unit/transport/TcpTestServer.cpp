/*
 * Runs a loopback TCP listener on a port the kernel picks, so tests can accept connections and
 * drive raw bytes over them. The server keeps the descriptors returned by Accept so that
 * Disconnect and the destructor can close them. SendAll, Read and ReadUntilClosed are static and
 * work on any descriptor. Read and ReadUntilClosed wait through poll against one deadline per
 * call. The object must be constructed before Port is read or a client connects. Accept must then
 * return a descriptor before data can move on it.
 */
#include "TcpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace farweave::test {

namespace {

using Clock = std::chrono::steady_clock;

int BoundLoopbackSocket(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free ephemeral port, so parallel test runs do not collide on a
    // fixed number.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Clamps at 0 because poll treats a negative timeout as an infinite wait. A deadline 250 ms ahead
// gives 250, and one already passed gives 0, so poll returns at once. duration_cast truncates, so
// 0.9 ms left also counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Returns true only when poll reports the descriptor ready before the deadline. Timeouts and
// errors other than EINTR give false. An EINTR retry recomputes the time left, so signals do not
// stretch the overall deadline. A hung-up peer also makes poll return a positive count, so callers
// see true and then a recv of 0.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int r = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (r == -1 && errno == EINTR) {
            continue;
        }
        return r > 0;
    }
}

}  // namespace

TcpTestServer::TcpTestServer() {
    listener_ = BoundLoopbackSocket(port_);
    // A backlog of 8 lets clients finish connecting before the test calls Accept. If listen fails,
    // the socket is closed here because the destructor never runs for a throwing constructor.
    if (::listen(listener_, 8) != 0) {
        ::close(listener_);
        throw std::runtime_error("listen");
    }
}

// Closes only what is still tracked. Disconnect removes its entry first, so no descriptor is
// closed twice.
TcpTestServer::~TcpTestServer() {
    for (int fd : connections_) {
        ::close(fd);
    }
    ::close(listener_);
}

// Returns -1 when nothing arrives within the timeout. If accept4 itself fails, its negative result
// is passed back and nothing is tracked.
int TcpTestServer::Accept(std::chrono::milliseconds timeout) {
    if (!WaitFor(listener_, POLLIN, Clock::now() + timeout)) {
        return -1;
    }
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        connections_.push_back(fd);
    }
    return fd;
}

// Descriptors not obtained from Accept, or already disconnected, are not found and are left alone,
// so a second call does nothing.
void TcpTestServer::Disconnect(int connection) {
    auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found != connections_.end()) {
        connections_.erase(found);
        ::close(connection);
    }
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE that would end the test process. A zero-byte or
// failed send gives false, and an empty vector gives true without any send.
bool TcpTestServer::SendAll(int connection, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t k = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k == -1 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

// One deadline covers all the recv calls, so the timeout bounds the whole read, not each chunk.
// The buffer is shrunk to the bytes actually received. For example, asking for 20 bytes when the
// peer sends 12 and closes returns 12, and n of 0 returns an empty vector at once.
std::vector<std::uint8_t> TcpTestServer::Read(int connection, std::size_t n,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    while (got < n && WaitFor(connection, POLLIN, deadline)) {
        ssize_t k = ::recv(connection, bytes.data() + got, n - got, 0);
        if (k == -1 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            break;
        }
        got += static_cast<std::size_t>(k);
    }
    bytes.resize(got);
    return bytes;
}

// Appends 4096-byte chunks until recv returns 0 (peer closed) or an error, or the deadline passes.
// On timeout it returns whatever had arrived, so a caller cannot tell a timeout from a close by
// the result alone.
std::vector<std::uint8_t> TcpTestServer::ReadUntilClosed(int connection,
                                                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    while (WaitFor(connection, POLLIN, deadline)) {
        ssize_t k = ::recv(connection, chunk, sizeof chunk, 0);
        if (k == -1 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + k);
    }
    return bytes;
}

// Builds 20 bytes: the magic cut or zero-padded to 4, clientId and bodyLength as little-endian
// 32-bit values, messageType and subType as little-endian 16-bit values, then 4 zero bytes. For
// example, bodyLength 0x0102 is written as 02 01 00 00.
std::vector<std::uint8_t> HeaderBytes(const std::string& magic, std::int32_t clientId,
                                      std::uint32_t bodyLength, std::uint16_t messageType,
                                      std::uint16_t subType) {
    std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
    bytes.resize(4);
    const auto putU32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    // The cast keeps the two's complement bit pattern, so clientId -1 is written as FF FF FF FF.
    putU32(static_cast<std::uint32_t>(clientId));
    putU32(bodyLength);
    bytes.push_back(static_cast<std::uint8_t>(messageType));
    bytes.push_back(static_cast<std::uint8_t>(messageType >> 8));
    bytes.push_back(static_cast<std::uint8_t>(subType));
    bytes.push_back(static_cast<std::uint8_t>(subType >> 8));
    putU32(0);
    return bytes;
}

// Binds a socket to get a free port, then closes it at once so that a connect to the returned port
// finds no listener.
std::uint16_t UnusedPort() {
    std::uint16_t port = 0;
    ::close(BoundLoopbackSocket(port));
    return port;
}

}  // namespace farweave::test
