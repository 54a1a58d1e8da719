#pragma once

#include <cstdint>

#include "transport/Packet.h"

namespace farweave {

// The exchange a page needs from the main connection: send a request, receive the next packet.
// BrokerConnection is adapted to it; tests script the broker's answers behind it.
class RequestChannel {
  public:
    virtual ~RequestChannel() = default;

    virtual bool IsConnected() = 0;
    virtual bool SendPacket(Packet& packet) = 0;
    // One whole packet, left loading with its cursor at 0.
    virtual bool ReceivePacket(Packet& packet) = 0;
    virtual bool Close() = 0;

    // Sends the request and receives the reply; true when the reply arrived with the subType
    // that marks the answer as accepted.
    bool Request(Packet& request, Packet& reply, std::uint16_t acceptedSubType) {
        if (!SendPacket(request) || !ReceivePacket(reply)) {
            return false;
        }
        reply.BeginRead();
        return reply.SubType() == acceptedSubType;
    }
};

}  // namespace farweave
