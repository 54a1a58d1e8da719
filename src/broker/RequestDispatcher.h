#pragma once

#include <cstdint>
#include <optional>

#include "broker/ReplyEncoder.h"
#include "broker/SessionTable.h"
#include "broker/SimulatedWorld.h"
#include "transport/Packet.h"

namespace farweave {

// Serves one request on a main connection against the world and the sessions; the sockets are
// the caller's business.
class RequestDispatcher {
  public:
    struct Outcome {
        // No reply means the request was malformed: the connection is to be closed.
        std::optional<ReplyEncoder::Bytes> reply;
        // A real monitor session that the request ended (0: none); ended after the reply.
        std::int32_t endSession = 0;
    };

    RequestDispatcher(SimulatedWorld& world, const SessionTable& sessions,
                      const ReplyEncoder& encoder);

    Outcome Handle(Packet& request);

  private:
    Outcome ClientList(Packet& request);
    Outcome Disconnect(Packet& request);
    Outcome Process(Packet& request);

    SimulatedWorld& world_;
    const SessionTable& sessions_;
    const ReplyEncoder& encoder_;
};

}  // namespace farweave
