/*
 * Merges the requests of several refresh queries into one stream. Collect gathers each unfinished
 * query's next requests into ready_, NextRequest sends them one at a time into inFlight_, and
 * replies or losses are matched against inFlight_ in sending order, so answers must come back in
 * that order. Each request carries its query and the number of that query's earlier requests,
 * which becomes the index the query sees.
 */
#include "pages/QueryPipeline.h"

#include <algorithm>
#include <utility>

namespace farweave {

QueryPipeline::QueryPipeline(std::span<RefreshQuery* const> queries)
    : queries_(queries.begin(), queries.end()),
      handedOut_(queries.size(), 0),
      firstFailed_(queries.size()) {}

bool QueryPipeline::Collect() {
    bool any = false;
    for (std::size_t q = 0; q < queries_.size(); ++q) {
        if (queries_[q]->Done()) {
            continue;
        }
        for (Packet& request : queries_[q]->NextRequests()) {
            ready_.push_back(Ready{Pending{q, handedOut_[q]++}, std::move(request)});
            any = true;
        }
    }
    return any;
}

Packet* QueryPipeline::NextRequest() {
    if (ready_.empty() && !Collect()) {
        return nullptr;
    }
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    current_ = std::move(next.request);
    inFlight_.push_back(next.to);
    // The pointer stays valid only until the next call overwrites current_.
    return &current_;
}

void QueryPipeline::OnReply(Packet& reply) {
    if (inFlight_.empty()) {
        return;
    }
    Pending to = inFlight_.front();
    inFlight_.pop_front();
    reply.BeginRead();
    queries_[to.query]->OnReply(to.index, reply);
}

void QueryPipeline::OnLostReply() {
    if (inFlight_.empty()) {
        return;
    }
    Pending to = inFlight_.front();
    inFlight_.pop_front();
    NoteFailed(to.query);
    queries_[to.query]->OnFailure(to.index, true);
}

void QueryPipeline::NoteFailed(std::size_t query) {
    // firstFailed_ starts at the query count, which means no failure, and then keeps the lowest
    // position of any failed query.
    firstFailed_ = std::min(firstFailed_, query);
    ++failures_;
}

void QueryPipeline::FailAll() {
    while (!inFlight_.empty()) {
        OnLostReply();
    }
    // Each round only fails what the last one brought, and a query asks for a finite number.
    while (!ready_.empty() || Collect()) {
        Ready next = std::move(ready_.front());
        ready_.pop_front();
        NoteFailed(next.to.query);
        queries_[next.to.query]->OnFailure(next.to.index, false);
    }
}

// Done may call Collect, which queues new requests, so a false result can leave ready_ filled for
// NextRequest.
bool QueryPipeline::Done() {
    if (!inFlight_.empty() || !ready_.empty()) {
        return false;
    }
    return std::all_of(queries_.begin(), queries_.end(),
                       [](RefreshQuery* query) { return query->Done(); }) ||
           !Collect();
}

}  // namespace farweave
