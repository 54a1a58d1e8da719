#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "transport/Packet.h"

namespace farweave {

class RefreshQuery;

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

    // How many requests may await their replies at once; 1 asks one question at a time.
    virtual std::size_t PipelineDepth() const { return 1; }

    // Called with each accepted reply: the request's index and the reply, cursor at 0.
    using ReplyHandler = std::function<void(std::size_t index, Packet& reply)>;
    // Sends the requests and hands over the replies that arrive with the accepted subType, in
    // the requests' order; a request whose reply did not arrive, or came with another subType,
    // is not handed over. This one asks one at a time; a channel that can keep several
    // requests in flight does so up to its PipelineDepth.
    virtual void Exchange(std::span<Packet> requests, std::uint16_t acceptedSubType,
                          const ReplyHandler& onReply) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            Packet reply;
            if (Request(requests[i], reply, acceptedSubType)) {
                onReply(i, reply);
            }
        }
    }

    // Runs the queries to their end. Returns the place of the first query that had a request
    // fail (not sent, or no reply), or the count of queries when none did. This one runs them
    // in their order, one request at a time; a channel that can keep several requests in
    // flight runs them together up to its PipelineDepth.
    virtual std::size_t RunQueries(std::span<RefreshQuery* const> queries);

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
