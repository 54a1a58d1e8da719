/*
 * Shows the broker's periodic processes as list rows and sends operations on them. A refresh runs
 * a PeriodicListQuery, either in one call through FetchProcesses or through PeriodicRefresh, and
 * packs the result into a ListFetch. ApplyProcesses merges that into store_, whose callbacks
 * remove, update or insert rows. Cells read their values from the stored records, and the text
 * helpers turn flags and times into display strings.
 */
#include "pages/PeriodicProcessPage.h"

#include <array>
#include <cmath>
#include <utility>

#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"

namespace farweave {

namespace {

constexpr unsigned kAllDisabledText = StringId::AllProcessesDisabled;
constexpr unsigned kNeverText = StringId::Never;
constexpr unsigned kRunningText = StringId::Running;
constexpr unsigned kIdleText = StringId::Idle;
constexpr unsigned kNotScheduledText = StringId::NotScheduled;
constexpr unsigned kWaitingToStopText = StringId::WaitingToStop;
constexpr unsigned kDisabledText = StringId::Disabled;
constexpr unsigned kWaitingToBeDisabledText = StringId::WaitingToBeDisabled;

// The day counts are compared exactly, so times that differ by any fraction count as different.
bool SameTime(const TimeInterval& a, const TimeInterval& b) {
    return a.DayCount() == b.DayCount();
}

bool SameInfo(const std::optional<PeriodicProcessInfo>& a,
              const std::optional<PeriodicProcessInfo>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return SameTime(a->lastExecuted, b->lastExecuted) &&
           SameTime(a->nextScheduled, b->nextScheduled) &&
           SameTime(a->evaluationTime, b->evaluationTime) && a->evaluations == b->evaluations &&
           a->flags == b->flags;
}

WideString Bracketed(const WideString& text) {
    WideString out(u"<");
    out.Append(text);
    out.AppendChar(u'>');
    return out;
}

}  // namespace

// Records are keyed by the text of their full path. The second lambda tells the store whether two
// records under one key are the same.
PeriodicProcessPage::PeriodicProcessPage(TextLoader texts)
    : ListPage(true, std::move(texts)),
      store_([](const ProcessFetch& record) { return record.FullPath().Text(); },
             [](const ProcessFetch& a, const ProcessFetch& b) {
                 return a.process == b.process && a.path == b.path && SameInfo(a.info, b.info);
             }) {}

void PeriodicProcessPage::ClearList() {
    store_.Clear();
    RemoveAllRows();
}

void PeriodicProcessPage::SetSortState(std::optional<SortOrder> sort) {
    sort_ = sort;
    NotifySortChanged();
}

void PeriodicProcessPage::SetUpColumns(std::span<const int> columnWidths) {
    SetUpColumnsFrom(kColumnTable, kFirstWidthSlot, columnWidths);
}

Packet PeriodicProcessPage::BuildListRequest(std::int32_t clientId) {
    return PeriodicListQuery::BuildListRequest(clientId);
}

Packet PeriodicProcessPage::BuildInfoRequest(const WideString& path) {
    return PeriodicListQuery::BuildInfoRequest(path);
}

// The body holds a leading 1, the full path, then the operation code. Unlike the list request, no
// client id is set on the packet.
Packet PeriodicProcessPage::BuildOperationRequest(const WideString& path, Operation operation) {
    Packet request(kRequestType, kOperationSubType);
    WriteInt32(request, 1);
    WriteString(request, path);
    WriteInt32(request, operation);
    return request;
}

std::vector<WideString> PeriodicProcessPage::SplitList(const WideString& text, char16_t separator) {
    return PeriodicListQuery::SplitList(text, separator);
}

void PeriodicProcessPage::SplitFullPath(const WideString& fullPath, WideString& process,
                                        WideString& path) {
    PeriodicListQuery::SplitFullPath(fullPath, process, path);
}

// This is one blocking exchange, separate from the refresh query. It gives none when the channel
// reports failure or the body is too short for the list string.
std::optional<std::vector<WideString>> PeriodicProcessPage::RequestList(RequestChannel& channel,
                                                                        std::int32_t clientId) {
    Packet request = BuildListRequest(clientId);
    Packet reply;
    if (!channel.Request(request, reply, kReplySubType)) {
        return std::nullopt;
    }
    return PeriodicListQuery::ReadList(reply);
}

// The records are moved out of the query, so a second call on the same query yields no processes.
PeriodicProcessPage::ListFetch PeriodicProcessPage::FetchFrom(PeriodicListQuery& query,
                                                              bool connected) {
    ListFetch fetch;
    fetch.connected = connected;
    fetch.listArrived = query.ListArrived();
    fetch.processes = query.TakeRecords();
    return fetch;
}

// When the channel is not connected, no request is made and the fetch records that, so
// ApplyProcesses leaves the rows untouched.
PeriodicProcessPage::ListFetch PeriodicProcessPage::FetchProcesses(RequestChannel& channel,
                                                                   std::int32_t clientId) {
    PeriodicListQuery query(clientId);
    const bool connected = channel.IsConnected();
    if (connected) {
        RefreshQuery* queries[] = {&query};
        channel.RunQueries(queries);
    }
    return FetchFrom(query, connected);
}

// The result is decided before the merge but does not hold it back. With three processes listed
// and one information reply lost, all three rows are applied, the one without information gives
// empty time and state values, and the result is false. Inserted rows are created empty because
// RawValue reads every cell from the store.
bool PeriodicProcessPage::ApplyProcesses(const ListFetch& fetch) {
    if (!fetch.connected) {
        return false;
    }
    bool result = fetch.listArrived;
    for (const ProcessFetch& process : fetch.processes) {
        result = result && process.info.has_value();
    }
    store_.Apply(fetch.processes,
                 {[this](int first, int count) { RemoveRows(first, count); },
                  [this](int first, int count) { RowsChangedInPlace(first, count); },
                  [this](int first, int count) {
                      InsertRows(first, std::vector<Row>(static_cast<std::size_t>(count)));
                  }});
    return result;
}

const PeriodicProcessPage::ProcessFetch* PeriodicProcessPage::RowRecord(int row) const {
    return store_.At(row);
}

// Process and path come from any row that has a record; the other columns also need its
// information.
ListPage::CellValue PeriodicProcessPage::RawValue(int row, int column) const {
    const ProcessFetch* record = RowRecord(row);
    if (record == nullptr) {
        return {};
    }
    if (column == kProcessColumn) {
        return record->process.ToUtf8Lenient();
    }
    if (column == kPathColumn) {
        return record->path.ToUtf8Lenient();
    }
    if (!record->info) {
        return {};
    }
    const PeriodicProcessInfo& info = *record->info;
    switch (column) {
        // The day count is rounded to whole seconds, so a time within half a second of day zero
        // gives an empty value; for example, 0.000005 days is about 0.43 s.
        case kLastExecutedColumn:
            // What the cell shows as "Never".
            if (std::round(info.lastExecuted.DayCount() * 86400.0) == 0.0) {
                return {};
            }
            return info.lastExecuted;
        // The value is in seconds, so half a day becomes 43200.
        case kEvaluationTimeColumn:
            return info.evaluationTime.DayCount() * 86400.0;
        // Here IsZero decides, not the rounding to seconds used for the last run.
        case kNextScheduledColumn:
            if (info.nextScheduled.IsZero()) {
                return {};
            }
            return info.nextScheduled;
        case kEvaluationsColumn:
            return std::int64_t{info.evaluations};
        case kStatusColumn:
            return std::int64_t{info.flags};
        default:
            return {};
    }
}

std::optional<int> PeriodicProcessPage::FindRow(const WideString& fullPath) const {
    return store_.RowOf(fullPath.Text());
}

bool PeriodicProcessPage::Refresh(RequestChannel& channel, std::int32_t clientId) {
    return ApplyProcesses(FetchProcesses(channel, clientId));
}

// This uses the same rounding to whole seconds as RawValue, so the cell value and its text agree
// on "never".
WideString PeriodicProcessPage::LastExecutedText(const PeriodicProcessInfo& info) const {
    if (std::round(info.lastExecuted.DayCount() * 86400.0) == 0.0) {
        return LoadText(kNeverText);
    }
    return info.lastExecuted.FormatDateTime(true);
}

// Days appear only when nonzero: 1 day 2 h 3 min 4 s gives "1, 02:03:04", and 90 s gives
// "00:01:30". The day count is printed as an unsigned 32-bit value.
WideString PeriodicProcessPage::EvaluationTimeText(const TimeInterval& evaluationTime) {
    WideString text;
    std::int32_t days = evaluationTime.WholeDays();
    if (days != 0) {
        text.Format(L"%lu, ", static_cast<unsigned long>(static_cast<std::uint32_t>(days)));
    }
    text.Append(WideString::Formatted(L"%02d:%02d:%02d", evaluationTime.Hours(),
                                      evaluationTime.Minutes(), evaluationTime.Seconds()));
    return text;
}

// The order matters. Being unscheduled or having everything disabled wins over all else, a stop
// request wins over running, and running wins over a single disable, so kScheduled with kRunning
// and kDisabled gives the bracketed running text.
WideString PeriodicProcessPage::NextScheduledText(const PeriodicProcessInfo& info) const {
    using I = PeriodicProcessInfo;
    if (info.Has(I::kAllDisabled) || !info.Has(I::kScheduled)) {
        return LoadText(kNotScheduledText);
    }
    if (info.Has(I::kStopRequested)) {
        return Bracketed(LoadText(kWaitingToStopText));
    }
    if (info.Has(I::kRunning)) {
        return Bracketed(LoadText(kRunningText));
    }
    if (info.nextScheduled.IsZero() || info.Has(I::kDisabled)) {
        return LoadText(kNotScheduledText);
    }
    return info.nextScheduled.FormatDateTime(true);
}

// The states are checked from the broadest down: kAllDisabled, then kDisabled (where a still
// running process gets the waiting-to-be-disabled text), then a requested or ongoing stop, then
// running. With none of these the status is idle.
WideString PeriodicProcessPage::StatusText(const PeriodicProcessInfo& info) const {
    using I = PeriodicProcessInfo;
    if (info.Has(I::kAllDisabled)) {
        return LoadText(kAllDisabledText);
    }
    if (info.Has(I::kDisabled)) {
        return LoadText(info.Has(I::kRunning) ? kWaitingToBeDisabledText : kDisabledText);
    }
    if (info.Has(I::kStopRequested) || info.Has(I::kStopping)) {
        return LoadText(kWaitingToStopText);
    }
    if (info.Has(I::kRunning)) {
        return LoadText(kRunningText);
    }
    return LoadText(kIdleText);
}

// Gives none when no row is selected or the selected row has no record.
std::optional<WideString> PeriodicProcessPage::SelectedPath() const {
    std::optional<int> row = SelectedRow();
    const ProcessFetch* record = row ? RowRecord(*row) : nullptr;
    if (record == nullptr) {
        return std::nullopt;
    }
    return record->FullPath();
}

// The reply's body is never read, so success is only the channel's verdict on the exchange.
bool PeriodicProcessPage::Operate(RequestChannel& channel, const WideString& path,
                                  Operation operation) {
    Packet request = BuildOperationRequest(path, operation);
    Packet reply;
    return channel.Request(request, reply, kReplySubType);
}

bool PeriodicProcessPage::StartProcess(RequestChannel& channel, std::int32_t clientId,
                                       const WideString& path) {
    return OperateOn(channel, clientId, path, kStart);
}

// The refresh's own result is dropped, so true means the operation succeeded even if the refresh
// came back incomplete.
bool PeriodicProcessPage::OperateOn(RequestChannel& channel, std::int32_t clientId,
                                    const WideString& path, Operation operation) {
    if (!Operate(channel, path, operation)) {
        return false;
    }
    Refresh(channel, clientId);
    return true;
}

bool PeriodicProcessPage::OperateOnSelected(RequestChannel& channel, std::int32_t clientId,
                                            Operation operation) {
    std::optional<WideString> path = SelectedPath();
    return path && OperateOn(channel, clientId, *path, operation);
}

bool PeriodicProcessPage::StopSelected(RequestChannel& channel, std::int32_t clientId) {
    return OperateOnSelected(channel, clientId, kStop);
}

bool PeriodicProcessPage::EnableSelected(RequestChannel& channel, std::int32_t clientId) {
    return OperateOnSelected(channel, clientId, kEnable);
}

bool PeriodicProcessPage::DisableSelected(RequestChannel& channel, std::int32_t clientId) {
    return OperateOnSelected(channel, clientId, kDisable);
}

// Asks the broker for a fresh list rather than using the rows shown, then sends one operation per
// listed path in a single exchange and counts the callback's calls. An empty list gives true, and
// a path listed twice is operated on twice.
std::optional<bool> PeriodicProcessPage::OperateOnEvery(RequestChannel& channel,
                                                        std::int32_t clientId,
                                                        Operation operation) {
    std::optional<std::vector<WideString>> paths = RequestList(channel, clientId);
    if (!paths) {
        return std::nullopt;
    }
    std::vector<Packet> requests;
    requests.reserve(paths->size());
    for (const WideString& path : *paths) {
        requests.push_back(BuildOperationRequest(path, operation));
    }
    std::size_t succeeded = 0;
    channel.Exchange(requests, kReplySubType, [&](std::size_t, Packet&) { ++succeeded; });
    return succeeded == paths->size();
}

// A missing list means no refresh and false. A partial success still refreshes, then returns
// false.
bool PeriodicProcessPage::OperateOnAll(RequestChannel& channel, std::int32_t clientId,
                                       Operation operation) {
    std::optional<bool> allDone = OperateOnEvery(channel, clientId, operation);
    if (!allDone) {
        return false;
    }
    Refresh(channel, clientId);
    return *allDone;
}

bool PeriodicProcessPage::StopAll(RequestChannel& channel, std::int32_t clientId) {
    return OperateOnAll(channel, clientId, kStop);
}

bool PeriodicProcessPage::SetAllEnabled(RequestChannel& channel, std::int32_t clientId,
                                        bool enable) {
    return OperateOnAll(channel, clientId, enable ? kEnable : kDisable);
}

namespace {

// Serves a caller that runs Query() itself: Finish packs the query's records, and the returned
// applier merges them into the page later. The applier refers to the page, so the page must
// outlive it.
class PeriodicRefresh : public RefreshingPage::Refresh {
  public:
    PeriodicRefresh(PeriodicProcessPage& page, std::int32_t clientId)
        : page_(page), query_(clientId) {}

    RefreshQuery& Query() override { return query_; }
    RefreshingPage::Applier Finish(RequestChannel& /*channel*/, bool connected) override {
        // The fetch is built now and captured by value, so the applier does not depend on query_
        // afterwards.
        return [&page = page_, fetch = PeriodicProcessPage::FetchFrom(query_, connected)] {
            return page.ApplyProcesses(fetch);
        };
    }

  private:
    PeriodicProcessPage& page_;
    PeriodicListQuery query_;
};

}  // namespace

// The pipelined flag is ignored, and both ways get the same refresh.
std::unique_ptr<RefreshingPage::Refresh> PeriodicProcessPage::BeginRefresh(std::int32_t clientId,
                                                                           bool /*pipelined*/) {
    return std::make_unique<PeriodicRefresh>(*this, clientId);
}

}  // namespace farweave
