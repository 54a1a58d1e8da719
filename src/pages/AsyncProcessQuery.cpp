/*
 * Runs the exchange that lists a client's asynchronous processes and fills each record field by
 * field. The first batch is the ID-list request alone; its reply creates one record per ID and
 * queues state requests. A state outcome decides through the filter whether the process is hidden;
 * a shown process gets its other fields queued. Requests leave in batches of at most kMaxBatch,
 * and reply index n answers the n-th request sent. TakeRecords hands over the shown records.
 */
#include "pages/AsyncProcessQuery.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "pages/PeriodicListQuery.h"
#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {

namespace {

// The six characters the C library's isspace accepts in the default locale.
bool IsCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

AsyncProcessQuery::AsyncProcessQuery(std::int32_t clientId, Order order, StateFilter shows)
    : clientId_(clientId), order_(order), shows_(std::move(shows)) {}

Packet AsyncProcessQuery::BuildIdListRequest(std::int32_t clientId) {
    Packet request(kRequestType, kIdListSubType);
    request.SetClientId(clientId);
    return request;
}

Packet AsyncProcessQuery::BuildProcessRequest(std::uint16_t subType, std::int32_t processId) {
    Packet request(kRequestType, subType);
    WriteInt32(request, processId);
    if (subType == kStateSubType || subType == protocol::kAsyncReturnValue) {
        WriteInt32(request, 0);
    }
    return request;
}

// Reads one field from an accepted reply into the record; a short read leaves that field
// unchanged. Any sub-type other than state, the two times and the three named strings is stored as
// message.
void AsyncProcessQuery::StoreField(AsyncProcessRecord& record, std::uint16_t subType,
                                   Packet& reply) {
    ReplyReader reader(reply);
    switch (subType) {
        case kStateSubType: {
            std::int32_t state = ReadInt32(reader);
            if (!reader.RanShort()) {
                record.state = state;
            }
            return;
        }
        case protocol::kAsyncStartTime:
        case protocol::kAsyncEndTime: {
            DateTime time = DateTime::FromDayCount(0.0);
            ReadFromPacket(reader, time);
            if (!reader.RanShort()) {
                (subType == protocol::kAsyncStartTime ? record.start : record.end) = time;
            }
            return;
        }
        default: {
            WideString text = ReadString(reader);
            if (reader.RanShort()) {
                return;
            }
            switch (subType) {
                case protocol::kAsyncObject:
                    record.object = std::move(text);
                    return;
                case protocol::kAsyncOperation:
                    record.operation = std::move(text);
                    return;
                case protocol::kAsyncReturnValue:
                    record.returnValue = std::move(text);
                    return;
                default:
                    record.message = std::move(text);
                    return;
            }
        }
    }
}

// Examples: " -2147483649" clamps at the limit 2147483648 and gives -2147483648; "+2147483648"
// gives 2147483647; "12ab" gives 12; and "" or "-" gives 0. Clamping at each digit keeps value
// inside int64.
std::int32_t AsyncProcessQuery::ParseProcessId(const WideString& text) {
    std::u16string_view s = text.View();
    std::size_t i = 0;
    while (i < s.size() && IsCSpace(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Accumulate toward the sign's limit so that the most negative value fits.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = negative ? kMax + 1 : kMax;
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        if (value > limit) {
            value = limit;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::vector<WideString> AsyncProcessQuery::SplitIdList(const WideString& list) {
    return PeriodicListQuery::SplitList(list, u';');
}

void AsyncProcessQuery::Ask(std::size_t process, std::uint16_t subType) {
    toAsk_.push_back(Asked{process, subType});
}

// The first call sends only the list request, since the records to ask about exist only after its
// reply. Later calls send up to kMaxBatch queued asks and append them to asked_, so that reply
// indexes map onto asked_. With nothing queued, they return an empty batch.
std::vector<Packet> AsyncProcessQuery::NextRequests() {
    std::vector<Packet> requests;
    if (!listAsked_) {
        listAsked_ = true;
        requests.push_back(BuildIdListRequest(clientId_));
        return requests;
    }
    const std::size_t count = std::min(toAsk_.size(), kMaxBatch);
    requests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Asked ask = toAsk_.front();
        toAsk_.pop_front();
        requests.push_back(BuildProcessRequest(ask.subType, records_[ask.process].id));
        asked_.push_back(ask);
    }
    return requests;
}

void AsyncProcessQuery::OnReply(std::size_t index, Packet& reply) {
    Outcome(index, &reply);
}

// A failure goes the same way as a rejected reply: the outcome still counts and, for a state, the
// follow-up asks are still made.
void AsyncProcessQuery::OnFailure(std::size_t index, bool /*sent*/) {
    Outcome(index, nullptr);
}

void AsyncProcessQuery::Outcome(std::size_t index, Packet* reply) {
    const bool accepted = reply != nullptr && reply->SubType() == kReplySubType;
    // Index 0 is the list reply, and only its first outcome counts. A rejected or short list
    // leaves no records, and the query is then done.
    if (index == 0) {
        if (!listAsked_ || listAnswered_) {
            return;
        }
        listAnswered_ = true;
        if (!accepted) {
            return;
        }
        reply->BeginRead();
        ReplyReader reader(*reply);
        WideString list = ReadString(reader);
        if (reader.RanShort()) {
            return;
        }
        listArrived_ = true;
        std::vector<WideString> idTexts = SplitIdList(list);
        records_.resize(idTexts.size());
        hidden_.assign(idTexts.size(), false);
        for (std::size_t i = 0; i < idTexts.size(); ++i) {
            records_[i].id = ParseProcessId(idTexts[i]);
            records_[i].idText = std::move(idTexts[i]);
        }
        // Example with 3 IDs: kWaves queues all three states now, while process by process queues
        // only process 0 and chains the rest from StateKnown.
        const std::size_t first = order_ == Order::kWaves ? records_.size() : 1;
        for (std::size_t i = 0; i < first && i < records_.size(); ++i) {
            Ask(i, kStateSubType);
        }
        return;
    }
    // Indexes beyond the requests sent are ignored.
    if (index > asked_.size()) {
        return;
    }
    const Asked asked = asked_[index - 1];
    ++outcomes_;
    if (accepted) {
        reply->BeginRead();
        StoreField(records_[asked.process], asked.subType, *reply);
    }
    if (asked.subType == kStateSubType) {
        StateKnown(asked.process);
    }
}

void AsyncProcessQuery::StateKnown(std::size_t process) {
    const AsyncProcessRecord& record = records_[process];
    // A state that does not arrive shows empty and lists the process whatever the filter.
    hidden_[process] = record.state && shows_ && !shows_(*record.state);
    if (!hidden_[process]) {
        for (std::uint16_t subType : kFieldSubTypes) {
            Ask(process, subType);
        }
    }
    // The next state is queued whether or not this one arrived, so one failed reply does not stall
    // the walk.
    if (order_ == Order::kProcessByProcess && process + 1 < records_.size()) {
        Ask(process + 1, kStateSubType);
    }
}

// A query whose list reply never comes in is never done.
bool AsyncProcessQuery::Done() const {
    return listAnswered_ && toAsk_.empty() && outcomes_ == asked_.size();
}

// Hidden records are dropped, and the buffers are cleared so the query holds nothing afterwards.
std::vector<AsyncProcessRecord> AsyncProcessQuery::TakeRecords() {
    std::vector<AsyncProcessRecord> shown;
    shown.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!hidden_[i]) {
            shown.push_back(std::move(records_[i]));
        }
    }
    records_.clear();
    hidden_.clear();
    return shown;
}

// All records, hidden ones included, in list order.
std::vector<AsyncProcessRecord> AsyncProcessQuery::TakeAllRecords() {
    hidden_.clear();
    return std::move(records_);
}

}  // namespace farweave
