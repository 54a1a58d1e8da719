#pragma once

#include "pages/RequestChannel.h"
#include "transport/BrokerConnection.h"

namespace farweave {

// The main connection as the pages see it.
class BrokerConnectionChannel : public RequestChannel {
  public:
    explicit BrokerConnectionChannel(BrokerConnection& connection) : connection_(connection) {}

    bool IsConnected() override { return connection_.IsConnected(); }
    bool SendPacket(Packet& packet) override { return connection_.SendPacket(packet); }
    bool ReceivePacket(Packet& packet) override { return connection_.ReceivePacket(packet); }
    bool Close() override { return connection_.Close(); }

  private:
    BrokerConnection& connection_;
};

}  // namespace farweave
