#pragma once

#include <cstddef>
#include <vector>

#include "transport/Packet.h"

namespace farweave {

// The exchange half of one list's refresh, as a state machine that never blocks: it says which
// requests may go out now and takes their outcomes as they come, so a blocking channel and an
// event loop over non-blocking sockets can drive the same code. It parses, and formats nothing.
//
// Requests are numbered in the order they are handed out, from 0 over the query's life. A
// driver sends each call's requests in the order given, after those of earlier calls, and
// reports one outcome per request; the outcomes of one query come in the order of its requests.
class RefreshQuery {
  public:
    // A list of a million processes must not become a million packets at once.
    static constexpr std::size_t kMaxBatch = 1024;

    virtual ~RefreshQuery() = default;

    // Requests that may go out now, at most kMaxBatch of them (call again for the rest);
    // empty while the query waits for outcomes, or when done.
    virtual std::vector<Packet> NextRequests() = 0;
    // The reply to request index, loading with its cursor at 0, of whatever kind it came.
    virtual void OnReply(std::size_t index, Packet& reply) = 0;
    // Request index had no reply. sent: it went out (the wire failed before its reply came);
    // false: it could not go out at all.
    virtual void OnFailure(std::size_t index, bool sent) = 0;
    // Nothing more to ask, and every request handed out has had its outcome.
    virtual bool Done() const = 0;
};

}  // namespace farweave
