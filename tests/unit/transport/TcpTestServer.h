#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace farweave::test {

// A loopback TCP server for the transport tests: listens on an ephemeral port, accepts
// connections when asked and moves raw bytes on them. Connections are closed with the server.
class TcpTestServer {
  public:
    TcpTestServer();
    ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // The next connection, or -1 when none came within timeout.
    int Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Closes one accepted connection now, as a broker going away.
    void Disconnect(int connection);

    static bool SendAll(int connection, const std::vector<std::uint8_t>& bytes);
    // Up to n bytes: fewer when the peer closes or timeout passes first.
    static std::vector<std::uint8_t> Read(
        int connection, std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything until the peer closes, or until timeout.
    static std::vector<std::uint8_t> ReadUntilClosed(
        int connection, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> connections_;
};

// The 20 header bytes of a packet as the broker would send them.
std::vector<std::uint8_t> HeaderBytes(const std::string& magic, std::int32_t clientId,
                                      std::uint32_t bodyLength, std::uint16_t messageType,
                                      std::uint16_t subType);
// A port on which nothing listens (bound once, then released).
std::uint16_t UnusedPort();

}  // namespace farweave::test
