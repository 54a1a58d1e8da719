#pragma once

#include <cstdint>

#include "pages/RequestChannel.h"
#include "transport/BrokerConnection.h"

namespace farweave {

// The main connection as the pages see it.
class BrokerConnectionChannel : public RequestChannel {
  public:
    explicit BrokerConnectionChannel(BrokerConnection& connection) : connection_(connection) {}

    bool IsConnected() override { return connection_.IsConnected(); }
    // A stream out of step (a reply cut short, spoilt or too late) would hand the next request
    // an earlier request's reply; nothing more goes out on it until it is reconnected.
    bool SendPacket(Packet& packet) override {
        bool sent = !connection_.IsBroken() && connection_.SendPacket(packet);
        ++(sent ? sent_ : failures_);
        return sent;
    }
    bool ReceivePacket(Packet& packet) override {
        bool received = connection_.ReceivePacket(packet);
        failures_ += received ? 0 : 1;
        return received;
    }
    bool Close() override { return connection_.Close(); }

    // What went over this channel: requests sent, and sends or receives that failed.
    std::uint64_t RequestsSent() const { return sent_; }
    std::uint64_t Failures() const { return failures_; }

  private:
    BrokerConnection& connection_;
    std::uint64_t sent_ = 0;
    std::uint64_t failures_ = 0;
};

}  // namespace farweave
