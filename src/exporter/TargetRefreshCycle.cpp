/*
 * Bundles the client, periodic and asynchronous-process queries into one pipeline and counts the
 * requests it hands out.
 */
#include "exporter/TargetRefreshCycle.h"

#include "pages/AsyncProcessPage.h"

namespace farweave {

// The predicate picks which asynchronous states are fetched in full, here Error. queries_ is
// declared before pipeline_, so the array is filled before the pipeline reads it.
TargetRefreshCycle::TargetRefreshCycle(std::int32_t clientId)
    : clients_(clientId),
      periodic_(clientId),
      async_(clientId, AsyncProcessQuery::Order::kWaves,
             [](std::int32_t state) { return state == AsyncProcessPage::kError; }),
      queries_{&clients_, &periodic_, &async_},
      pipeline_(queries_) {}

Packet* TargetRefreshCycle::NextRequest() {
    Packet* request = pipeline_.NextRequest();
    if (request != nullptr) {
        ++sent_;
    }
    return request;
}

void TargetRefreshCycle::OnReply(Packet& reply) {
    pipeline_.OnReply(reply);
}

TargetRefreshCycle::Records TargetRefreshCycle::Take() {
    return {clients_.TakeRecords(), periodic_.TakeRecords(), async_.TakeAllRecords()};
}

}  // namespace farweave
