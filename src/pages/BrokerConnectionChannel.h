#pragma once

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
        return !connection_.IsBroken() && connection_.SendPacket(packet);
    }
    bool ReceivePacket(Packet& packet) override { return connection_.ReceivePacket(packet); }
    bool Close() override { return connection_.Close(); }

  private:
    BrokerConnection& connection_;
};

}  // namespace farweave
