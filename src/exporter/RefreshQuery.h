#pragma once

#include <cstdint>
#include <vector>

#include "pages/AsyncProcessRecord.h"
#include "pages/ClientRecord.h"
#include "pages/PeriodicProcessPage.h"
#include "transport/Packet.h"

namespace farweave {

// One refresh cycle's questions to a broker as a state machine that moves no bytes itself:
// the caller sends each wave of requests, hands back the replies in the order of the requests
// and asks for the next wave, over whatever socket it drives. The waves: the three lists, then
// every periodic process's information and every asynchronous process's state, then the end
// time of each asynchronous process in Error (the one field the metrics show besides the state).
class RefreshQuery {
  public:
    struct Records {
        std::vector<ClientRecord> clients;
        std::vector<PeriodicProcessPage::ProcessFetch> periodic;
        std::vector<AsyncProcessRecord> async;
    };

    explicit RefreshQuery(std::int32_t clientId);

    // The next wave once every reply of the last one came in; empty when the cycle is done.
    std::vector<Packet> NextRequests();
    // The reply to the oldest request still awaiting one. A reply of another subType is the
    // broker's answer all the same: that request's record stays without the field.
    void OnReply(Packet& reply);
    bool Done() const { return step_ == Step::kDone; }
    std::uint64_t RequestsSent() const { return sent_; }
    Records Take() { return std::move(records_); }

  private:
    enum class Step { kLists, kDetails, kErrorEnds, kDone };
    enum class Ask { kClients, kPeriodicList, kAsyncList, kPeriodicInfo, kAsyncState, kAsyncEnd };
    struct Awaited {
        Ask ask;
        std::size_t index;
    };

    const std::int32_t clientId_;
    Step step_ = Step::kLists;
    std::vector<Awaited> wave_;
    std::size_t answered_ = 0;
    std::uint64_t sent_ = 0;
    Records records_;
};

}  // namespace farweave
