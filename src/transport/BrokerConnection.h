#pragma once

#include <cstdint>

#include "transport/Packet.h"
#include "transport/TcpClient.h"
#include "values/WideString.h"

namespace farweave {

// A blocking connection to the broker that moves whole packets. A reply is simply the next
// packet on the connection on which the request went out.
class BrokerConnection : public TcpClient {
  public:
    BrokerConnection(WideString host, std::int32_t port);

    // The header, then each body block straight from the packet's storage.
    bool SendPacket(Packet& packet);
    // One whole packet, left loading with its cursor at 0. A bad magic or a body longer than
    // kMaxBodyLength fails before anything more is read or allocated, and marks the connection
    // broken.
    bool ReceivePacket(Packet& packet);
};

}  // namespace farweave
