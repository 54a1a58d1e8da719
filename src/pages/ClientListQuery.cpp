/*
 * Runs the client list as a one-shot refresh. NextRequests hands out one request built from the
 * client id, and the first reply or failure at index 0 settles the query. A reply of the list's
 * subtype is decoded by ReadReply into records. Any other subtype or a failure leaves the records
 * empty, and anything arriving after that is ignored.
 */
#include "pages/ClientListQuery.h"

#include <algorithm>
#include <utility>

#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"

namespace farweave {

namespace {

// Tag, id, two empty strings and five counters: no record is shorter.
constexpr std::uint32_t kMinRecordBytes = 1 + 2 + 2 + 2 + 5 * 4;

}  // namespace

Packet ClientListQuery::BuildRequest(std::int32_t clientId) {
    Packet request(kRequestType, 0);
    request.SetClientId(clientId);
    WriteInt32(request, 1);
    WriteInt32(request, clientId);
    return request;
}

std::vector<ClientRecord> ClientListQuery::ReadReply(Packet& reply) {
    std::vector<ClientRecord> records;
    reply.BeginRead();
    ReplyReader reader(reply);
    // The two leading fields of the body are skipped; only the count after them is used.
    ReadInt32(reader);
    ReadInt32(reader);
    std::uint32_t count = ReadUInt32(reader);
    if (reader.RanShort()) {
        return records;
    }
    // The count is the broker's word; the body's size bounds what is reserved for it.
    records.reserve(std::min<std::uint32_t>(count, reader.RemainingBytes() / kMinRecordBytes));
    // A record may omit its type and inherit the one before it, so the type carries forward from
    // record to record; the first record falls back to kUser.
    std::int32_t type = ClientRecord::kUser;
    for (std::uint32_t k = 0; k < count && !reader.AtEnd(); ++k) {
        ClientRecord record;
        // A cut record ends the list: the records already read are kept and the cut one is
        // dropped.
        if (!ClientRecord::Read(reader, type, record)) {
            break;
        }
        type = record.type;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<Packet> ClientListQuery::NextRequests() {
    std::vector<Packet> requests;
    if (!asked_) {
        asked_ = true;
        requests.push_back(BuildRequest(clientId_));
    }
    return requests;
}

void ClientListQuery::OnReply(std::size_t index, Packet& reply) {
    if (index != 0 || answered_) {
        return;
    }
    answered_ = true;
    if (reply.SubType() == kReplySubType) {
        arrived_ = true;
        records_ = ReadReply(reply);
    }
}

void ClientListQuery::OnFailure(std::size_t index, bool sent) {
    if (index != 0 || answered_) {
        return;
    }
    answered_ = true;
    unsent_ = !sent;
}

}  // namespace farweave
