/*
 * A blocking IPv4 TCP client that lets tests exchange raw bytes and whole packets with the
 * simulator. Connect must come first. Sends loop until every byte is written, and each receive
 * polls against a deadline, so a silent peer ends in false rather than a hang. ReceiveRaw frames a
 * packet by the little-endian body length in header bytes 8 to 11, and ReceivePacket copies those
 * bytes into a Packet's pieces, the reverse of Bytes, which flattens a Packet for sending. The
 * object owns its descriptor, cannot be copied and closes it on destruction.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "transport/Packet.h"

namespace farweave::test {

// A plain blocking TCP client for talking to the simulator byte by byte. Every wait has a
// generous limit so that a broken simulator fails a test instead of hanging it.
class RawBrokerClient {
  public:
    // Ten seconds is the default budget for each receive call. ReceiveRaw spends it once on the
    // header and again on the body, so one packet may take up to twice this.
    static constexpr std::chrono::milliseconds kWait{10000};

    RawBrokerClient() = default;
    ~RawBrokerClient() { Close(); }
    RawBrokerClient(const RawBrokerClient&) = delete;
    RawBrokerClient& operator=(const RawBrokerClient&) = delete;

    // Any earlier socket is closed first, so a second Connect on the same object starts afresh.
    // The address is taken in host order and converted here; the default is the loopback address.
    // On failure the descriptor is closed again and left at -1.
    bool Connect(std::uint16_t port, std::uint32_t hostOrderAddress = INADDR_LOOPBACK) {
        Close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(hostOrderAddress);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        // TCP_NODELAY sends small writes, such as the four-byte greeting, at once instead of
        // holding them back to coalesce with later data.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Sets SO_RCVBUF on the current socket. The result is not checked, and the kernel may adjust
    // the size it actually uses.
    void SetReceiveBuffer(int bytes) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    // send may write only part of the buffer, so the loop resumes at the first unsent byte.
    // MSG_NOSIGNAL makes a closed peer show up as a failed send instead of raising SIGPIPE. A
    // false return can follow a partial send.
    bool SendBytes(const std::vector<std::uint8_t>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The greeting goes out least significant byte first: -1 is sent as FF FF FF FF, and 15 would
    // be 0F 00 00 00.
    bool SendGreeting(std::int32_t greeting) {
        const auto v = static_cast<std::uint32_t>(greeting);
        return SendBytes({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    }

    // Walks the packet's pieces in order, clipping the last one to the bytes still owed. It stops
    // at TotalLength or at the first null piece. With a total of 100 and pieces of 64, it copies
    // 64 and then 36.
    static std::vector<std::uint8_t> Bytes(Packet& packet) {
        std::vector<std::uint8_t> bytes;
        std::uint64_t remaining = packet.TotalLength();
        for (std::uint32_t i = 0; remaining > 0; ++i) {
            auto piece = packet.Piece(i);
            if (piece.first == nullptr) {
                break;
            }
            const auto n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(piece.second, remaining));
            bytes.insert(bytes.end(), piece.first, piece.first + n);
            remaining -= n;
        }
        return bytes;
    }

    bool SendPacket(Packet& packet) { return SendBytes(Bytes(packet)); }

    // Exactly n bytes, or false when the peer closed, failed or the wait ran out.
    bool ReceiveBytes(std::vector<std::uint8_t>& bytes, std::size_t n,
                      std::chrono::milliseconds wait = kWait) {
        // The buffer is resized to n up front, so after a false return it holds only partial data.
        bytes.resize(n);
        std::size_t got = 0;
        // One deadline covers the whole call, so several short reads share the wait instead of
        // each getting a fresh one.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (got < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // A deadline already passed is caught before poll, because a negative poll timeout
            // would wait without limit. A poll timeout or error ends the read with false.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            // recv returning 0 means the peer closed, and a negative value is an error; both fail
            // the read.
            const ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
            if (r <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    // One whole packet (header and body) as raw bytes.
    bool ReceiveRaw(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds wait = kWait) {
        std::vector<std::uint8_t> header;
        if (!ReceiveBytes(header, PacketHeader::kSize, wait)) {
            return false;
        }
        // The body length sits little-endian in header bytes 8 to 11. Bytes 10 00 00 00, for
        // example, mean a 16-byte body.
        const std::uint32_t length = std::uint32_t{header[8]} | (std::uint32_t{header[9]} << 8) |
                                     (std::uint32_t{header[10]} << 16) |
                                     (std::uint32_t{header[11]} << 24);
        // An oversized length is refused before any body buffer is sized from it.
        if (length > kMaxBodyLength) {
            return false;
        }
        std::vector<std::uint8_t> body;
        // A zero-length body reads nothing more, and the header alone is returned.
        if (length > 0 && !ReceiveBytes(body, length, wait)) {
            return false;
        }
        bytes = header;
        bytes.insert(bytes.end(), body.begin(), body.end());
        return true;
    }

    // One whole packet, loading, with the cursor at the start of the body.
    bool ReceivePacket(Packet& packet, std::chrono::milliseconds wait = kWait) {
        std::vector<std::uint8_t> bytes;
        if (!ReceiveRaw(bytes, wait)) {
            return false;
        }
        // The header bytes go into piece 0, and ReserveBody sizes the body from the received
        // length. The body then fills pieces from 1 on, each capped at what remains. The second
        // BeginRead, after all pieces are written, leaves the packet ready to be read from its
        // start.
        packet.BeginRead();
        auto header = packet.Piece(0);
        std::memcpy(header.first, bytes.data(), PacketHeader::kSize);
        const auto length = static_cast<std::uint32_t>(bytes.size() - PacketHeader::kSize);
        packet.ReserveBody(length);
        std::uint32_t offset = 0;
        for (std::uint32_t i = 1; offset < length; ++i) {
            auto piece = packet.Piece(i);
            const std::uint32_t n = std::min(piece.second, length - offset);
            std::memcpy(piece.first, bytes.data() + PacketHeader::kSize + offset, n);
            offset += n;
        }
        packet.BeginRead();
        // The bytes have been consumed even when the magic check fails, so a false return here
        // still advances the stream by one packet.
        return packet.HasValidMagic();
    }

    // True once the peer has closed the connection (reading any bytes still queued first).
    bool WaitForClose(std::chrono::milliseconds wait = kWait) {
        // Any data still queued is read and thrown away until recv reports end of stream or an
        // error, either of which counts as closed. A poll timeout before that returns false.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::uint8_t sink[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            const ssize_t r = ::recv(fd_, sink, sizeof sink, 0);
            if (r <= 0) {
                return true;
            }
        }
    }

    // True when bytes are waiting to be read right now.
    bool HasPendingBytes() {
        // A zero timeout makes this a check that returns at once and never waits.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    }

    int Fd() const { return fd_; }

  private:
    // -1 marks "no socket". Close and Connect test for it before closing.
    int fd_ = -1;
};

}  // namespace farweave::test
