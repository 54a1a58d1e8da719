#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "transport/Packet.h"
#include "transport/RequestFeed.h"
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

    // Called with each reply in the order of the requests: the request's index and its reply,
    // loading with its cursor at 0.
    using ReplyHandler = std::function<void(std::size_t index, Packet& reply)>;
    struct PipelineCounts {
        std::size_t sent = 0;
        std::size_t answered = 0;
        std::size_t mostOutstanding = 0;
    };
    // Sends the requests with up to `depth` of them awaiting replies at once, and reads the
    // replies while it sends, so a peer that stops reading until its replies are taken cannot
    // deadlock it. Each reply must come within the reply time limit of the previous one (or of
    // its request, when nothing was awaited). A failure (time limit, close, spoilt header,
    // bytes beyond the last reply) breaks the connection and ends the exchange: the requests
    // not answered by then count as failed, and no later byte is taken for their replies.
    PipelineCounts Pipeline(std::span<Packet> requests, std::size_t depth,
                            const ReplyHandler& onReply);

    // How much may await replies at once: a count of requests, and the bytes of those
    // requests (at least one request goes out whatever its size).
    struct PipelineWindow {
        std::size_t requests = 1;
        std::size_t bytes = SIZE_MAX;
    };
    // The same with requests taken from the feed as the window lets them go, so that a reply
    // may bring the next requests. Ends when nothing awaits a reply and the feed has nothing
    // more, or at a failure; the feed is not told which requests a failure left unanswered.
    PipelineCounts Pipeline(RequestFeed& feed, PipelineWindow window);
};

}  // namespace farweave
