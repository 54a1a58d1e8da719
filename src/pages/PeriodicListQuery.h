#pragma once

#include <cstdint>
#include <vector>

#include "pages/PeriodicProcessRecord.h"
#include "pages/RefreshQuery.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/WideString.h"

namespace farweave {

// The periodic processes: the list of full paths, then each process's information, all of
// which may go out at once.
class PeriodicListQuery : public RefreshQuery {
  public:
    static constexpr std::uint16_t kRequestType = protocol::kProcessRequest;
    static constexpr std::uint16_t kListSubType = protocol::kPeriodicList;
    static constexpr std::uint16_t kInfoSubType = protocol::kPeriodicInfo;
    static constexpr std::uint16_t kReplySubType = protocol::kProcessReply;

    explicit PeriodicListQuery(std::int32_t clientId) : clientId_(clientId) {}

    std::vector<Packet> NextRequests() override;
    void OnReply(std::size_t index, Packet& reply) override;
    void OnFailure(std::size_t index, bool sent) override;
    bool Done() const override;

    // The list arrived, of the reply's kind and whole.
    bool ListArrived() const { return listArrived_; }
    // In the list's order; a process whose information did not arrive has none.
    const std::vector<PeriodicProcessRecord>& Records() const { return records_; }
    std::vector<PeriodicProcessRecord> TakeRecords() { return std::move(records_); }
    // Every process's information arrived (and the list did).
    bool Complete() const;

    static Packet BuildListRequest(std::int32_t clientId);
    static Packet BuildInfoRequest(const WideString& fullPath);
    // The full paths of a list reply; none when it is not a whole list.
    static std::optional<std::vector<WideString>> ReadList(Packet& reply);
    // The items of a list text, each ended by the separator; text after the last one is not
    // an item.
    static std::vector<WideString> SplitList(const WideString& text, char16_t separator);
    // At the last backslash: the process behind it, the path before it (empty without one).
    static void SplitFullPath(const WideString& fullPath, WideString& process, WideString& path);

  private:
    enum class Stage { kList, kAwaitingList, kInfos, kAwaitingInfos };

    std::int32_t clientId_;
    Stage stage_ = Stage::kList;
    bool listArrived_ = false;
    std::size_t outcomes_ = 0;  // of the information requests
    std::vector<WideString> fullPaths_;
    std::size_t nextInfo_ = 0;  // the first process whose information is not asked yet
    std::vector<PeriodicProcessRecord> records_;
};

}  // namespace farweave
