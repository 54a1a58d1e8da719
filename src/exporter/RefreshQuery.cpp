/*
 * NextRequests hands out a new wave only after every reply of the last one has come in, recording
 * for each request what it asked and which record it fills. OnReply takes replies in that same
 * order to fill records_. The list replies of the first wave create the periodic and asynchronous
 * records that later waves index, so those indices stay valid. Steps that ask nothing are passed
 * over within one call, and once kDone is reached every call returns an empty wave.
 */
#include "exporter/RefreshQuery.h"

#include <optional>

#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessInfo.h"
#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {

namespace {

// The list text of an accepted reply; none when it was refused or ended inside the text.
std::optional<WideString> ListText(Packet& reply, std::uint16_t acceptedSubType) {
    reply.BeginRead();
    // A reply of another subType is taken as refused and yields no list.
    if (reply.SubType() != acceptedSubType) {
        return std::nullopt;
    }
    ReplyReader reader(reply);
    WideString text = ReadString(reader);
    // A text cut short by the end of the packet is dropped rather than split into partial names.
    if (reader.RanShort()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

RefreshQuery::RefreshQuery(std::int32_t clientId) : clientId_(clientId) {}

std::vector<Packet> RefreshQuery::NextRequests() {
    std::vector<Packet> requests;
    // While replies are still awaited no new wave goes out, so a wave is never built from records
    // that are not yet filled.
    if (answered_ < wave_.size()) {
        return requests;
    }
    // Clearing here makes answered_ count the new wave from its first request.
    wave_.clear();
    answered_ = 0;
    // Each request is paired with its Ask and record index at the same position in wave_, and that
    // is how OnReply maps replies by order.
    auto ask = [&](Ask what, std::size_t index, Packet request) {
        wave_.push_back({what, index});
        requests.push_back(std::move(request));
    };
    // Example: a broker with 2 periodic and 3 asynchronous processes, one of them in Error, gets
    // waves of 3, 5 and 1 requests; with none in Error, the call after the second wave returns
    // empty and Done() is true.
    while (requests.empty() && step_ != Step::kDone) {
        switch (step_) {
            case Step::kLists:
                ask(Ask::kClients, 0, ClientListPage::BuildListRequest(clientId_));
                ask(Ask::kPeriodicList, 0, PeriodicProcessPage::BuildListRequest(clientId_));
                ask(Ask::kAsyncList, 0, AsyncProcessPage::BuildIdListRequest(clientId_));
                step_ = Step::kDetails;
                break;
            case Step::kDetails:
                // The indices refer to records_ vectors that only the first wave's list replies
                // grow.
                for (std::size_t i = 0; i < records_.periodic.size(); ++i) {
                    ask(Ask::kPeriodicInfo, i,
                        PeriodicProcessPage::BuildInfoRequest(records_.periodic[i].FullPath()));
                }
                for (std::size_t i = 0; i < records_.async.size(); ++i) {
                    ask(Ask::kAsyncState, i,
                        AsyncProcessPage::BuildProcessRequest(AsyncProcessPage::kStateSubType,
                                                              records_.async[i].id));
                }
                step_ = Step::kErrorEnds;
                break;
            case Step::kErrorEnds:
                // Uses the states read in the previous wave; a process whose state reply was
                // unusable keeps the state its record started with.
                for (std::size_t i = 0; i < records_.async.size(); ++i) {
                    if (records_.async[i].state == AsyncProcessPage::kError) {
                        ask(Ask::kAsyncEnd, i,
                            AsyncProcessPage::BuildProcessRequest(AsyncProcessPage::kEndTimeSubType,
                                                                  records_.async[i].id));
                    }
                }
                step_ = Step::kDone;
                break;
            case Step::kDone:
                break;
        }
    }
    // sent_ counts every request handed out across all waves.
    sent_ += requests.size();
    return requests;
}

void RefreshQuery::OnReply(Packet& reply) {
    // Replies beyond the current wave are ignored.
    if (answered_ >= wave_.size()) {
        return;
    }
    // answered_ advances even when the reply is unusable, so later replies still line up with
    // their requests.
    const Awaited awaited = wave_[answered_++];
    reply.BeginRead();
    switch (awaited.ask) {
        case Ask::kClients:
            if (reply.SubType() == ClientListPage::kListReplySubType) {
                // A client list of another subType leaves records_.clients as it was.
                records_.clients = ClientListPage::ReadListReply(reply);
            }
            return;
        case Ask::kPeriodicList:
            if (std::optional<WideString> list =
                    ListText(reply, PeriodicProcessPage::kReplySubType)) {
                // Each comma-separated full path is split into process and path for its own
                // record.
                for (const WideString& fullPath : PeriodicProcessPage::SplitList(*list, u',')) {
                    PeriodicProcessPage::ProcessFetch process;
                    PeriodicProcessPage::SplitFullPath(fullPath, process.process, process.path);
                    records_.periodic.push_back(std::move(process));
                }
            }
            return;
        case Ask::kAsyncList:
            if (std::optional<WideString> list = ListText(reply, AsyncProcessPage::kReplySubType)) {
                for (const WideString& idText : AsyncProcessPage::SplitIdList(*list)) {
                    AsyncProcessRecord record;
                    record.idText = idText;
                    record.id = AsyncProcessPage::ParseProcessId(idText);
                    records_.async.push_back(std::move(record));
                }
            }
            return;
        default:
            break;
    }
    // Detail replies of every kind are read only under PeriodicProcessPage::kReplySubType; any
    // other subType leaves the record's field unset.
    if (reply.SubType() != PeriodicProcessPage::kReplySubType) {
        return;
    }
    ReplyReader reader(reply);
    switch (awaited.ask) {
        case Ask::kPeriodicInfo: {
            PeriodicProcessInfo info;
            // The info is stored only when Read succeeds.
            if (PeriodicProcessInfo::Read(reader, info)) {
                records_.periodic[awaited.index].info = info;
            }
            return;
        }
        case Ask::kAsyncState: {
            const std::int32_t state = ReadInt32(reader);
            if (!reader.RanShort()) {
                records_.async[awaited.index].state = state;
            }
            return;
        }
        case Ask::kAsyncEnd: {
            // end is written to the record only when the reply held the whole value, so this
            // starting value never reaches the record.
            DateTime end = DateTime::FromDayCount(0.0);
            ReadFromPacket(reader, end);
            if (!reader.RanShort()) {
                records_.async[awaited.index].end = end;
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace farweave
