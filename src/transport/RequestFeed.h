#pragma once

#include "transport/Packet.h"

namespace farweave {

// Where a pipelined exchange takes its requests from when they are not all known at the start:
// a reply may bring the next requests. Replies are handed back in the order of the requests.
class RequestFeed {
  public:
    virtual ~RequestFeed() = default;

    // The next request that may go out now, valid until the next call; none (nullptr) while
    // there is none until a reply arrives.
    virtual Packet* NextRequest() = 0;
    // The reply to the oldest request awaiting one, loading with its cursor at 0.
    virtual void OnReply(Packet& reply) = 0;
};

}  // namespace farweave
