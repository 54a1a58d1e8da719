#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/StringId.h"
#include "pages/AsyncProcessQuery.h"
#include "pages/AsyncProcessRecord.h"
#include "pages/ListPage.h"
#include "pages/RecordStore.h"
#include "pages/RefreshingPage.h"
#include "pages/RequestChannel.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/WideString.h"

namespace farweave {

// Tab 3: the broker's asynchronous processes: one record a row, keyed by its process ID, in
// the order the processes first came. A refresh applies by ID, so the selection, the scroll
// position and the sort stay. Four display flags hide processes by state.
class AsyncProcessPage : public ListPage, public RefreshingPage {
  public:
    static constexpr unsigned kTabTitleId = StringId::AsyncProcessesTab;
    static constexpr int kColumns = 8;
    // In the order of the Column enum.
    static constexpr std::array<ColumnSpec, kColumns> kColumnTable = {{
        {StringId::ProcessIdHeading, Alignment::Right},
        {StringId::ObjectHeading, Alignment::Left},
        {StringId::OperationHeading, Alignment::Left},
        {StringId::AsyncStatusHeading, Alignment::Left},
        {StringId::StartTimeHeading, Alignment::Left},
        {StringId::EndTimeHeading, Alignment::Left},
        {StringId::ReturnValueHeading, Alignment::Left},
        {StringId::AsyncMessageHeading, Alignment::Left},
    }};
    static constexpr int kFirstWidthSlot = 19;

    static constexpr std::uint16_t kRequestType = protocol::kProcessRequest;
    static constexpr std::uint16_t kReplySubType = protocol::kProcessReply;
    static constexpr std::uint16_t kIdListSubType = protocol::kAsyncIdList;
    static constexpr std::uint16_t kStateSubType = protocol::kAsyncState;
    static constexpr std::uint16_t kObjectSubType = protocol::kAsyncObject;
    static constexpr std::uint16_t kOperationSubType = protocol::kAsyncOperation;
    static constexpr std::uint16_t kStartTimeSubType = protocol::kAsyncStartTime;
    static constexpr std::uint16_t kEndTimeSubType = protocol::kAsyncEndTime;
    static constexpr std::uint16_t kReturnValueSubType = protocol::kAsyncReturnValue;
    static constexpr std::uint16_t kMessageSubType = protocol::kAsyncMessage;
    static constexpr std::uint16_t kStopSubType = protocol::kAsyncStop;

    enum State : std::int32_t {
        kUndefined = 0,
        kWaiting = 1,
        kRunning = 2,
        kComplete = 3,
        kError = 4,
    };

    enum Column : int {
        kIdColumn = 0,
        kObjectColumn,
        kOperationColumn,
        kStatusColumn,
        kStartTimeColumn,
        kEndTimeColumn,
        kReturnValueColumn,
        kMessageColumn,
    };

    // What one refresh brought from the broker; built off the UI thread, applied on it.
    struct ListFetch {
        bool connected = false;  // false: nothing was asked and the rows stay
        bool listArrived = false;
        std::vector<AsyncProcessRecord> records;  // the processes the display flags let through
    };

    explicit AsyncProcessPage(TextLoader texts = StringTableTexts());

    std::unique_ptr<Refresh> BeginRefresh(std::int32_t clientId, bool pipelined) override;
    // The page's query, filtering by the display flags as they are when each state arrives.
    AsyncProcessQuery MakeQuery(std::int32_t clientId, bool pipelined) const;

    void SetUpColumns(std::span<const int> columnWidths) override;

    // True when the process ID list arrived.
    bool Refresh(RequestChannel& channel, std::int32_t clientId);
    // Reads the display flags as they are now; safe off the UI thread.
    ListFetch FetchProcesses(RequestChannel& channel, std::int32_t clientId) const;
    // What a query brought; connected as the channel was when it began.
    static ListFetch FetchFrom(AsyncProcessQuery& query, bool connected);
    // Applies the processes by ID; an ID listed twice counts once, as it came first. True
    // when the process ID list arrived.
    bool ApplyProcesses(const ListFetch& fetch);
    void ClearList() override;
    const std::vector<AsyncProcessRecord>& Records() const { return store_.Records(); }

    // How the rows are to be shown; none: in the order they came.
    void SetSortState(std::optional<SortOrder> sort);
    std::optional<SortOrder> SortState() const { return sort_; }

    const AsyncProcessRecord* RowRecord(int row) const;
    CellValue RawValue(int row, int column) const override;
    const AsyncProcessRecord* SelectedRecord() const;
    std::optional<std::int32_t> SelectedProcessId() const;
    std::optional<int> FindRow(std::int32_t processId) const;
    // The text a cell shows for a record.
    static WideString CellText(const AsyncProcessRecord& record, Column column);

    // True when the broker confirmed the stop.
    static bool StopProcess(RequestChannel& channel, std::int32_t processId);
    bool StopSelected(RequestChannel& channel);

    void ToggleWaiting() { showWaiting_ = !showWaiting_; }
    void ToggleRunning() { showRunning_ = !showRunning_; }
    void ToggleComplete() { showComplete_ = !showComplete_; }
    void ToggleError() { showError_ = !showError_; }
    bool ShowsWaiting() const { return showWaiting_; }
    bool ShowsRunning() const { return showRunning_; }
    bool ShowsComplete() const { return showComplete_; }
    bool ShowsError() const { return showError_; }
    // A stored filter setting: -1 (never stored) and 1 show, anything else hides.
    static bool FlagFromSetting(int stored) { return stored == -1 || stored == 1; }

    // False when a display flag hides the state; states without a flag always show.
    bool Shows(std::int32_t state) const;
    // The fixed word of a state; empty for a state outside 0-4.
    static WideString StateWord(std::int32_t state);
    // Line feeds, carriage returns and tabs removed.
    static WideString CleanText(const WideString& text);
    // Decimal, as the C library reads a long of 32 bits: leading white space, a sign, the
    // digits up to the first other character; no digits give 0, too many saturate.
    static std::int32_t ParseProcessId(const WideString& text);
    // The ID texts of a list reply, each ended by a semicolon.
    static std::vector<WideString> SplitIdList(const WideString& list);

    static Packet BuildIdListRequest(std::int32_t clientId);
    // State and return value carry a second int32 0 after the ID.
    static Packet BuildProcessRequest(std::uint16_t subType, std::int32_t processId);

  protected:
    void EraseRowData(int first, int count) override { store_.Erase(first, count); }

  private:
    RecordStore<AsyncProcessRecord, std::int32_t> store_;
    std::optional<SortOrder> sort_;
    std::atomic<bool> showWaiting_{true};
    std::atomic<bool> showRunning_{true};
    std::atomic<bool> showComplete_{true};
    std::atomic<bool> showError_{true};
};

}  // namespace farweave
