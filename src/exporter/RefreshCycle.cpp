/*
 * Runs a client query, a periodic query and an asynchronous-process query for one client id
 * through a shared pipeline, counting each request it hands out, and gathers all three sets of
 * records in Take.
 */
#include "exporter/RefreshCycle.h"

#include "pages/AsyncProcessPage.h"

namespace farweave {

// The asynchronous query is ordered in waves and given a predicate that is true for processes in
// the Error state.
RefreshCycle::RefreshCycle(std::int32_t clientId)
    : clients_(clientId),
      periodic_(clientId),
      async_(clientId, AsyncProcessQuery::Order::kWaves,
             [](std::int32_t state) { return state == AsyncProcessPage::kError; }),
      queries_{&clients_, &periodic_, &async_},
      pipeline_(queries_) {}

Packet* RefreshCycle::NextRequest() {
    Packet* request = pipeline_.NextRequest();
    if (request != nullptr) {
        ++sent_;
    }
    return request;
}

void RefreshCycle::OnReply(Packet& reply) {
    pipeline_.OnReply(reply);
}

RefreshCycle::Records RefreshCycle::Take() {
    return {clients_.TakeRecords(), periodic_.TakeRecords(), async_.TakeAllRecords()};
}

}  // namespace farweave
