#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/StringId.h"
#include "pages/ListPage.h"
#include "pages/PeriodicListQuery.h"
#include "pages/PeriodicProcessInfo.h"
#include "pages/PeriodicProcessRecord.h"
#include "pages/RecordStore.h"
#include "pages/RefreshingPage.h"
#include "pages/RequestChannel.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/WideString.h"

namespace farweave {

// Tab 2: the broker's periodic processes with their schedule and state: one record a row,
// keyed by its full path (path, a backslash, process), in the order the processes first came.
// A refresh applies by full path, so the selection, the scroll position and the sort stay.
class PeriodicProcessPage : public ListPage, public RefreshingPage {
  public:
    static constexpr unsigned kTabTitleId = StringId::PeriodicProcessesTab;
    static constexpr int kColumns = 7;
    // In the order of the Column enum.
    static constexpr std::array<ColumnSpec, kColumns> kColumnTable = {{
        {StringId::ProcessHeading, Alignment::Left},
        {StringId::PathHeading, Alignment::Left},
        {StringId::LastExecutedHeading, Alignment::Left},
        {StringId::EvaluationTimeHeading, Alignment::Left},
        {StringId::NextScheduledHeading, Alignment::Left},
        {StringId::EvaluationsHeading, Alignment::Left},
        {StringId::PeriodicStatusHeading, Alignment::Left},
    }};
    static constexpr int kFirstWidthSlot = 12;

    static constexpr std::uint16_t kRequestType = protocol::kProcessRequest;
    static constexpr std::uint16_t kListSubType = protocol::kPeriodicList;
    static constexpr std::uint16_t kInfoSubType = protocol::kPeriodicInfo;
    static constexpr std::uint16_t kOperationSubType = protocol::kPeriodicOperation;
    static constexpr std::uint16_t kReplySubType = protocol::kProcessReply;

    enum Operation : std::int32_t {
        kStart = 0,
        kStop = 1,
        kEnable = 3,
        kDisable = 4,
    };

    enum Column : int {
        kProcessColumn = 0,
        kPathColumn,
        kLastExecutedColumn,
        kEvaluationTimeColumn,
        kNextScheduledColumn,
        kEvaluationsColumn,
        kStatusColumn,
    };

    using ProcessFetch = PeriodicProcessRecord;

    // What one refresh brought from the broker; built off the UI thread, applied on it.
    struct ListFetch {
        bool connected = false;  // false: nothing was asked and the rows stay
        bool listArrived = false;
        std::vector<ProcessFetch> processes;
    };

    explicit PeriodicProcessPage(TextLoader texts = StringTableTexts());

    std::unique_ptr<Refresh> BeginRefresh(std::int32_t clientId, bool pipelined) override;

    void SetUpColumns(std::span<const int> columnWidths) override;

    // True when the list and every process's information arrived.
    bool Refresh(RequestChannel& channel, std::int32_t clientId);
    static ListFetch FetchProcesses(RequestChannel& channel, std::int32_t clientId);
    // What a query brought; connected as the channel was when it began.
    static ListFetch FetchFrom(PeriodicListQuery& query, bool connected);
    // Applies the processes by full path; a path listed twice counts once, as it came first.
    // True when the list and every process's information arrived.
    bool ApplyProcesses(const ListFetch& fetch);
    void ClearList() override;

    std::optional<WideString> SelectedPath() const;
    const ProcessFetch* RowRecord(int row) const;
    CellValue RawValue(int row, int column) const override;
    // The row whose full path is fullPath.
    std::optional<int> FindRow(const WideString& fullPath) const;
    const std::vector<ProcessFetch>& Records() const { return store_.Records(); }

    // How the rows are to be shown; none: in the order they came.
    void SetSortState(std::optional<SortOrder> sort);
    std::optional<SortOrder> SortState() const { return sort_; }

    // One operation on the process of that full path, then a refresh when it succeeded.
    bool OperateOn(RequestChannel& channel, std::int32_t clientId, const WideString& path,
                   Operation operation);

    // The path comes from the start dialog. Refreshes after a successful start.
    bool StartProcess(RequestChannel& channel, std::int32_t clientId, const WideString& path);
    // Refresh after a successful operation; false without a selected row.
    bool StopSelected(RequestChannel& channel, std::int32_t clientId);
    bool EnableSelected(RequestChannel& channel, std::int32_t clientId);
    bool DisableSelected(RequestChannel& channel, std::int32_t clientId);
    // Apply the operation to every process in the broker's list, then refresh; true when every
    // operation succeeded.
    bool StopAll(RequestChannel& channel, std::int32_t clientId);
    bool SetAllEnabled(RequestChannel& channel, std::int32_t clientId, bool enable);

    // The requests alone, without the refresh that follows: for a caller that fetches on one
    // thread and applies rows on another. Operate: true when the reply was accepted.
    // OperateOnEvery: none when the list did not arrive, else whether every operation was.
    static bool Operate(RequestChannel& channel, const WideString& path, Operation operation);
    static std::optional<bool> OperateOnEvery(RequestChannel& channel, std::int32_t clientId,
                                              Operation operation);

    WideString LastExecutedText(const PeriodicProcessInfo& info) const;
    static WideString EvaluationTimeText(const TimeInterval& evaluationTime);
    WideString NextScheduledText(const PeriodicProcessInfo& info) const;
    WideString StatusText(const PeriodicProcessInfo& info) const;

    static Packet BuildListRequest(std::int32_t clientId);
    static Packet BuildInfoRequest(const WideString& path);
    static Packet BuildOperationRequest(const WideString& path, Operation operation);
    // The items of a list text, each ended by the separator; text after the last one is not
    // an item.
    static std::vector<WideString> SplitList(const WideString& text, char16_t separator);
    // At the last backslash: "Process" behind it, "Path" before it (empty without one).
    static void SplitFullPath(const WideString& fullPath, WideString& process, WideString& path);

  protected:
    void EraseRowData(int first, int count) override { store_.Erase(first, count); }

  private:
    bool OperateOnSelected(RequestChannel& channel, std::int32_t clientId, Operation operation);
    bool OperateOnAll(RequestChannel& channel, std::int32_t clientId, Operation operation);
    // The full paths of the broker's list; none when the list did not arrive.
    static std::optional<std::vector<WideString>> RequestList(RequestChannel& channel,
                                                              std::int32_t clientId);

    RecordStore<ProcessFetch, std::u16string> store_;
    std::optional<SortOrder> sort_;
};

}  // namespace farweave
