#pragma once

#include <cstdint>
#include <vector>

#include "pages/AsyncProcessQuery.h"
#include "pages/AsyncProcessRecord.h"
#include "pages/ClientListQuery.h"
#include "pages/ClientRecord.h"
#include "pages/PeriodicListQuery.h"
#include "pages/PeriodicProcessRecord.h"
#include "pages/QueryPipeline.h"
#include "transport/Packet.h"

namespace farweave {

// One target's refresh cycle as the exporter asks it: the three lists' queries over one
// connection, merged into one stream of requests. Of the asynchronous processes only those in
// Error are asked for in full (the metrics show their end time); the others give their state.
class TargetRefreshCycle {
  public:
    struct Records {
        std::vector<ClientRecord> clients;
        std::vector<PeriodicProcessRecord> periodic;
        std::vector<AsyncProcessRecord> async;
    };

    explicit TargetRefreshCycle(std::int32_t clientId);
    TargetRefreshCycle(const TargetRefreshCycle&) = delete;
    TargetRefreshCycle& operator=(const TargetRefreshCycle&) = delete;

    // The next request to send, valid until the next call; null while every query waits.
    Packet* NextRequest();
    // The reply to the oldest request awaiting one.
    void OnReply(Packet& reply);
    std::size_t AwaitingReplies() const { return pipeline_.AwaitingReplies(); }
    bool Done() { return pipeline_.Done(); }
    std::uint64_t RequestsSent() const { return sent_; }
    Records Take();

  private:
    ClientListQuery clients_;
    PeriodicListQuery periodic_;
    AsyncProcessQuery async_;
    RefreshQuery* const queries_[3];
    QueryPipeline pipeline_;
    std::uint64_t sent_ = 0;
};

}  // namespace farweave
