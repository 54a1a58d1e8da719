/*
 * Connects a TcpClient on demand and moves exact byte counts over the TcpSocket base. Connect
 * checks shutdown, port range and address, and resolves a non-dotted name once through HostCache.
 * It then creates and connects the socket within the reply time limit, and marks it connected only
 * if that handle is still current. SendRaw and ReceiveRaw connect first and report a short count
 * on failure. They set broken_ when the stream may be out of step, and lastFailure_ records why a
 * connect or receive failed.
 */
#include "transport/TcpClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "transport/HostCache.h"

namespace farweave {

namespace {

// Maps the errno of a failed connect to a Failure; any code not listed becomes Other.
TcpClient::Failure ConnectFailure(int error) {
    switch (error) {
        case ECONNREFUSED:
        // A listener closing as the connection arrives resets it: the broker is just as absent.
        case ECONNRESET:
            return TcpClient::Failure::Refused;
        case ETIMEDOUT:
            return TcpClient::Failure::TimedOut;
        case EHOSTUNREACH:
        case ENETUNREACH:
            return TcpClient::Failure::Unreachable;
        default:
            return TcpClient::Failure::Other;
    }
}

}  // namespace

TcpClient::TcpClient(WideString host, std::int32_t port) : host_(std::move(host)), port_(port) {
    const std::string text = host_.ToNarrow();
    in_addr parsed{};
    // inet_pton reads only up to an embedded NUL, so text containing one is never treated as
    // dotted and is looked up instead.
    if (text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
        address_ = parsed.s_addr;
        dotted_ = true;
    }
}

TcpClient::~TcpClient() {
    TcpClient::Close();
}

bool TcpClient::Connect() {
    if (IsConnected()) {
        return true;
    }
    if (IsShutDown()) {
        lastFailure_ = Failure::Other;
        return false;
    }
    // A port TCP cannot hold is no connection, never another port by truncation.
    if (port_ < 0 || port_ > 65535) {
        lastFailure_ = Failure::Other;
        return false;
    }
    // A dotted address is never looked up, 255.255.255.255 included.
    if (address_ == kUnresolved && !dotted_) {
        std::optional<std::uint32_t> found = HostCache::Instance().Resolve(host_);
        if (!found) {
            lastFailure_ = Failure::HostNotFound;
            return false;
        }
        address_ = *found;
    }
    // Rejects the all-ones address, whether dotted or from the cache, and 0.0.0.0.
    if (address_ == kUnresolved || address_ == 0) {
        lastFailure_ = Failure::HostNotFound;
        return false;
    }
    const int handle = SocketCreate(AF_INET, SOCK_STREAM, 0);
    if (handle == kInvalidHandle) {
        lastFailure_ = Failure::Other;
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port_));
    target.sin_addr.s_addr = address_;
    // A connection that waits for replies waits no longer for the connection itself.
    if (SocketConnect(target, replyTimeLimit_) != 0) {
        // SocketConnect stored the errno before returning, so LastConnectError describes this
        // attempt.
        lastFailure_ = ConnectFailure(LastConnectError());
        DiscardHandle();
        return false;
    }
    // Fails when a Shutdown or another SocketCreate replaced the handle while the connect was
    // running.
    if (!MarkConnected(handle)) {
        lastFailure_ = Failure::Other;
        DiscardHandle();
        return false;
    }
    broken_ = false;
    lastFailure_ = Failure::None;
    return true;
}

bool TcpClient::Close() {
    if (!IsConnected()) {
        return true;
    }
    // On failure the socket stays marked connected and broken_ keeps its value.
    if (SocketClose() != 0) {
        return false;
    }
    broken_ = false;
    return true;
}

void TcpClient::MarkBroken() {
    if (IsConnected()) {
        broken_ = true;
    }
}

void TcpClient::EnsureConnected() {
    if (!IsConnected()) {
        Connect();
    }
}

std::uint32_t TcpClient::SendRaw(const void* buffer, std::uint32_t n) {
    EnsureConnected();
    // A failed connect has set the error flag too, so nothing is sent until that flag is cleared.
    if (HasError()) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t sent = 0;
    while (sent < n) {
        const ssize_t k = SocketSend(bytes + sent, n - sent, 0);
        // Both 0 and -1 stop here, and the count returned tells the caller how much went out.
        if (k <= 0) {
            MarkBroken();
            return sent;
        }
        sent += static_cast<std::uint32_t>(k);
    }
    return sent;
}

std::uint32_t TcpClient::ReceiveRaw(void* buffer, std::uint32_t n) {
    EnsureConnected();
    // Forces a fresh poll instead of trusting a readable flag left by an earlier receive.
    ClearReadable();
    if (n == 0) {
        return 0;
    }
    std::optional<Clock::time_point> deadline;
    // A zero or negative limit leaves deadline empty, so the final receive may block without
    // limit.
    if (replyTimeLimit_.count() > 0) {
        deadline = Clock::now() + replyTimeLimit_;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t received = 0;
    for (;;) {
        // A false WaitReadable without the error flag, as on an unconnected socket, is reported as
        // TimedOut.
        if (!WaitReadable(deadline) || HasError()) {
            lastFailure_ = HasError() ? Failure::Closed : Failure::TimedOut;
            // Nothing was taken from the stream unless some bytes already arrived.
            if (received > 0) {
                MarkBroken();
            }
            return received;
        }
        // WaitReadable can give up after its empty polls, so a bounded receive waits out the rest
        // of the deadline here. For example, a 30000 ms limit after 11 empty 1000 ms polls leaves
        // about 19000 ms.
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            // A deadline already passed gives a zero-length check, not a negative wait.
            const int ready = Select(kSelectRead, std::max(left, std::chrono::milliseconds{0}));
            if (ready <= 0) {
                lastFailure_ = ready == 0 ? Failure::TimedOut : Failure::Closed;
                MarkBroken();
                return received;
            }
        }
        const ssize_t k = SocketReceive(bytes + received, n - received, 0);
        // Zero is the peer's end of stream; like -1, it leaves any partial read out of step.
        if (k <= 0) {
            lastFailure_ = Failure::Closed;
            MarkBroken();
            return received;
        }
        received += static_cast<std::uint32_t>(k);
        // A short read loops back and waits for the rest.
        if (received == n) {
            return n;
        }
    }
}

bool TcpClient::SendInt32Raw(std::int32_t value) {
    // The unsigned conversion keeps the two's-complement bits, so the shifts emit the least
    // significant byte first. For example, 258 goes out as 02 01 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return SendRaw(bytes, sizeof bytes) == sizeof bytes;
}

}  // namespace farweave
