#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "pages/RefreshQuery.h"
#include "transport/Packet.h"
#include "transport/RequestFeed.h"

namespace farweave {

// Several queries over one connection as one stream of requests: the first requests of every
// query go out together, later ones as the replies that bring them arrive, and each reply goes
// to the query whose request is the oldest awaiting one. The queries must outlive it.
class QueryPipeline : public RequestFeed {
  public:
    explicit QueryPipeline(std::span<RefreshQuery* const> queries);

    // The next request in the queries' order; none while every query waits for replies.
    Packet* NextRequest() override;
    void OnReply(Packet& reply) override;
    // The oldest request awaiting a reply has none: the wire failed under it.
    void OnLostReply();
    // The wire is gone: every request awaiting a reply fails, and every one the queries still
    // ask for fails unsent, until each query is done. Bounded: a failure brings no new round.
    void FailAll();

    std::size_t AwaitingReplies() const { return inFlight_.size(); }
    // Every query done, or nothing in flight and nothing more any query asks for.
    bool Done();
    // The first query (by its place) that had a request fail; the count of queries when none.
    std::size_t FirstFailed() const { return firstFailed_; }
    // Requests that had no reply, sent or not.
    std::size_t Failures() const { return failures_; }

  private:
    struct Pending {
        std::size_t query = 0;
        std::size_t index = 0;
    };
    struct Ready {
        Pending to;
        Packet request;
    };

    // Takes what the queries may ask now into ready_; false when none asks anything.
    bool Collect();
    void NoteFailed(std::size_t query);

    std::vector<RefreshQuery*> queries_;
    std::vector<std::size_t> handedOut_;  // per query: requests numbered so far
    std::deque<Ready> ready_;
    std::deque<Pending> inFlight_;
    Packet current_;  // the request NextRequest handed out last
    std::size_t firstFailed_;
    std::size_t failures_ = 0;
};

}  // namespace farweave
