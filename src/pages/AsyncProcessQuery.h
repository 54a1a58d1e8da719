#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "pages/AsyncProcessRecord.h"
#include "pages/RefreshQuery.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/WideString.h"

namespace farweave {

// The asynchronous processes: the ID list, then each process's state, then the other fields
// of the processes whose state the filter lets through.
class AsyncProcessQuery : public RefreshQuery {
  public:
    static constexpr std::uint16_t kRequestType = protocol::kProcessRequest;
    static constexpr std::uint16_t kReplySubType = protocol::kProcessReply;
    static constexpr std::uint16_t kIdListSubType = protocol::kAsyncIdList;
    static constexpr std::uint16_t kStateSubType = protocol::kAsyncState;
    // The fields after the state, in the order they are asked for.
    static constexpr std::uint16_t kFieldSubTypes[] = {
        protocol::kAsyncObject,  protocol::kAsyncOperation,   protocol::kAsyncStartTime,
        protocol::kAsyncEndTime, protocol::kAsyncReturnValue, protocol::kAsyncMessage};

    // kWaves: every state at once, each process's fields as its state arrives.
    // kProcessByProcess: a process's state, then its fields, then the next process's state;
    // the order of a channel that asks one question at a time.
    enum class Order { kWaves, kProcessByProcess };
    // False leaves a process with that state out. A process whose state did not arrive is
    // always in.
    using StateFilter = std::function<bool(std::int32_t state)>;

    AsyncProcessQuery(std::int32_t clientId, Order order, StateFilter shows = {});

    std::vector<Packet> NextRequests() override;
    void OnReply(std::size_t index, Packet& reply) override;
    void OnFailure(std::size_t index, bool sent) override;
    bool Done() const override;

    // The ID list arrived, of the reply's kind and whole.
    bool ListArrived() const { return listArrived_; }
    // The processes the filter let through, in the list's order.
    std::vector<AsyncProcessRecord> TakeRecords();
    // Every process of the list in its order, those the filter left out with their state
    // alone: for counts over all of them while only some are asked for in full.
    std::vector<AsyncProcessRecord> TakeAllRecords();

    static Packet BuildIdListRequest(std::int32_t clientId);
    // State and return value carry a second int32 0 after the ID.
    static Packet BuildProcessRequest(std::uint16_t subType, std::int32_t processId);
    // The field a reply of the accepted kind brings, read whole, into its place in the record;
    // a body that ends inside the field leaves the record as it was.
    static void StoreField(AsyncProcessRecord& record, std::uint16_t subType, Packet& reply);
    // Decimal, as the C library reads a long of 32 bits: leading white space, a sign, the
    // digits up to the first other character; no digits give 0, too many saturate.
    static std::int32_t ParseProcessId(const WideString& text);
    // The ID texts of a list text, each ended by a semicolon.
    static std::vector<WideString> SplitIdList(const WideString& list);

  private:
    struct Asked {
        std::size_t process = 0;
        std::uint16_t subType = 0;
    };

    void Outcome(std::size_t index, Packet* reply);
    void StateKnown(std::size_t process);
    void Ask(std::size_t process, std::uint16_t subType);

    std::int32_t clientId_;
    Order order_;
    StateFilter shows_;
    bool listAsked_ = false;
    bool listAnswered_ = false;
    bool listArrived_ = false;
    std::vector<AsyncProcessRecord> records_;
    std::vector<bool> hidden_;
    std::deque<Asked> toAsk_;   // not handed out yet
    std::vector<Asked> asked_;  // by request index - 1
    std::size_t outcomes_ = 0;  // of the process requests
};

}  // namespace farweave
