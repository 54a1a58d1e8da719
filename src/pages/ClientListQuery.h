#pragma once

#include <cstdint>
#include <vector>

#include "pages/ClientRecord.h"
#include "pages/RefreshQuery.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"

namespace farweave {

// The client list: one request, one reply with every client's record.
class ClientListQuery : public RefreshQuery {
  public:
    static constexpr std::uint16_t kRequestType = protocol::kClientListRequest;
    static constexpr std::uint16_t kReplySubType = protocol::kClientListReply;

    explicit ClientListQuery(std::int32_t clientId) : clientId_(clientId) {}

    std::vector<Packet> NextRequests() override;
    void OnReply(std::size_t index, Packet& reply) override;
    void OnFailure(std::size_t index, bool sent) override;
    bool Done() const override { return asked_ && answered_; }

    // The list's reply came, and of the list's kind (its records may still be cut short).
    bool Arrived() const { return arrived_; }
    // The request could not go out: the connection is not to be trusted.
    bool Unsent() const { return unsent_; }
    // In the order of the reply; empty until it arrived.
    const std::vector<ClientRecord>& Records() const { return records_; }
    std::vector<ClientRecord> TakeRecords() { return std::move(records_); }

    static Packet BuildRequest(std::int32_t clientId);
    // Reads a list reply's records; stops at the end of the body, dropping a cut record.
    static std::vector<ClientRecord> ReadReply(Packet& reply);

  private:
    std::int32_t clientId_;
    bool asked_ = false;
    bool answered_ = false;
    bool arrived_ = false;
    bool unsent_ = false;
    std::vector<ClientRecord> records_;
};

}  // namespace farweave
