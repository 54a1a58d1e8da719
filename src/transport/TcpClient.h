#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "transport/TcpSocket.h"
#include "values/WideString.h"

namespace farweave {

// A TCP client of one host and port: resolves the host once, connects on demand, and moves
// exact byte counts. A short transfer is the only sign that the peer went away; the connection
// counts as connected until Close.
class TcpClient : public TcpSocket {
  public:
    static constexpr std::uint32_t kUnresolved = 0xFFFFFFFFu;
    // How long a receive waits for its bytes before it fails; a hung peer must not hang us.
    static constexpr std::chrono::milliseconds kDefaultReplyTimeLimit{30000};

    // A dotted IPv4 address is taken as it is; any other name is looked up on the first Connect.
    TcpClient(WideString host, std::int32_t port);
    ~TcpClient() override;

    // True when connected on return.
    virtual bool Connect();
    // False only when closing the socket failed.
    virtual bool Close();

    const WideString& HostName() const { return host_; }
    std::int32_t Port() const { return port_; }
    // Network byte order; kUnresolved until known.
    std::uint32_t Address() const { return address_; }

    // Both connect first when not connected, and return the bytes moved.
    std::uint32_t SendRaw(const void* buffer, std::uint32_t n);
    std::uint32_t ReceiveRaw(void* buffer, std::uint32_t n);
    // The 4 bytes of value, little-endian; true when all went out.
    bool SendInt32Raw(std::int32_t value);

    // Set when a transfer stopped part-way, timed out or met a malformed header: the byte stream
    // is out of step, so the next exchange must reconnect. Cleared by Connect and Close.
    bool IsBroken() const { return broken_.load(); }

    // Why the last connect or receive failed, for the texts that tell the user.
    enum class Failure { None, HostNotFound, Refused, Unreachable, TimedOut, Closed, Other };
    Failure LastFailure() const { return lastFailure_.load(); }

    // Zero waits without limit, as a connection that only waits for pushed packets needs.
    void SetReplyTimeLimit(std::chrono::milliseconds limit) { replyTimeLimit_ = limit; }
    std::chrono::milliseconds ReplyTimeLimit() const { return replyTimeLimit_; }

  protected:
    // Only a connected stream can fall out of step.
    void MarkBroken();

  private:
    void EnsureConnected();

    WideString host_;
    std::int32_t port_;
    std::uint32_t address_ = kUnresolved;
    bool dotted_ = false;
    std::atomic<bool> broken_{false};
    std::atomic<Failure> lastFailure_{Failure::None};
    std::chrono::milliseconds replyTimeLimit_ = kDefaultReplyTimeLimit;
};

}  // namespace farweave
