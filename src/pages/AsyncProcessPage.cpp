/*
 * Backs the asynchronous-process tab: it turns an AsyncProcessQuery's records into rows and cell
 * values, and sends stop requests. A refresh has two halves. First, FetchProcesses or an
 * AsyncRefresh runs the query and packs the result into a ListFetch. Then ApplyProcesses hands the
 * records to store_, whose remove, change and insert callbacks edit the rows by process ID. The
 * four show flags are read by the query's filter as each state arrives, so toggling one takes
 * effect on a later refresh.
 */
#include "pages/AsyncProcessPage.h"

#include <cmath>

#include <utility>

#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {

namespace {

// The field of an accepted reply, read whole; none when the request failed or the body ended
// inside the field.
template <typename Read>
auto RequestField(RequestChannel& channel, std::uint16_t subType, std::int32_t processId, Read read)
    -> std::optional<decltype(read(std::declval<ReplyReader&>()))> {
    // One round trip. A reply whose sub-type is not kReplySubType counts as a failed request, and
    // a value comes back only if reading stayed inside the body.
    Packet request = AsyncProcessPage::BuildProcessRequest(subType, processId);
    Packet reply;
    if (!channel.Request(request, reply, AsyncProcessPage::kReplySubType)) {
        return std::nullopt;
    }
    ReplyReader reader(reply);
    auto value = read(reader);
    if (reader.RanShort()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> RequestInt32(RequestChannel& channel, std::uint16_t subType,
                                         std::int32_t processId) {
    return RequestField(channel, subType, processId,
                        [](ReplyReader& reader) { return ReadInt32(reader); });
}

// The broker sends the zero date (30 December 1899) for a time a process has not reached yet:
// it is no time at all.
std::optional<DateTime> ReachedTime(const std::optional<DateTime>& time) {
    // DayCount is in days; multiplied by 86400 and rounded it gives whole seconds. So a time
    // within half a second of the zero date, such as 0.000005 days (0.43 s), also counts as not
    // reached.
    if (!time || std::round(time->DayCount() * 86400.0) == 0.0) {
        return std::nullopt;
    }
    return time;
}

// Two absent times are equal, an absent and a present time are not, and present times compare
// their day counts exactly.
bool SameTime(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->DayCount() == b->DayCount();
}

// Every displayed field takes part, the times through SameTime.
bool SameRecord(const AsyncProcessRecord& a, const AsyncProcessRecord& b) {
    return a.id == b.id && a.idText == b.idText && a.state == b.state && a.object == b.object &&
           a.operation == b.operation && SameTime(a.start, b.start) && SameTime(a.end, b.end) &&
           a.returnValue == b.returnValue && a.message == b.message;
}

}  // namespace

// store_ keys each record by its process ID and compares records with SameRecord.
AsyncProcessPage::AsyncProcessPage(TextLoader texts)
    : ListPage(true, std::move(texts)),
      store_([](const AsyncProcessRecord& record) { return record.id; }, SameRecord) {}

// The records and the rows are emptied together, because RowRecord reads row n as store position
// n.
void AsyncProcessPage::ClearList() {
    store_.Clear();
    RemoveAllRows();
}

void AsyncProcessPage::SetSortState(std::optional<SortOrder> sort) {
    sort_ = sort;
    NotifySortChanged();
}

void AsyncProcessPage::SetUpColumns(std::span<const int> columnWidths) {
    SetUpColumnsFrom(kColumnTable, kFirstWidthSlot, columnWidths);
}

Packet AsyncProcessPage::BuildIdListRequest(std::int32_t clientId) {
    return AsyncProcessQuery::BuildIdListRequest(clientId);
}

Packet AsyncProcessPage::BuildProcessRequest(std::uint16_t subType, std::int32_t processId) {
    return AsyncProcessQuery::BuildProcessRequest(subType, processId);
}

// Only the four flagged states can be hidden; kUndefined and any unknown value always show.
bool AsyncProcessPage::Shows(std::int32_t state) const {
    switch (state) {
        case kWaiting:
            return showWaiting_;
        case kRunning:
            return showRunning_;
        case kComplete:
            return showComplete_;
        case kError:
            return showError_;
        default:
            return true;
    }
}

WideString AsyncProcessPage::StateWord(std::int32_t state) {
    switch (state) {
        case kUndefined:
            return WideString(u"Undefined");
        case kWaiting:
            return WideString(u"Waiting");
        case kRunning:
            return WideString(u"Running");
        case kComplete:
            return WideString(u"Complete");
        case kError:
            return WideString(u"Error");
        default:
            return WideString();
    }
}

WideString AsyncProcessPage::CleanText(const WideString& text) {
    WideString clean = text;
    clean.ReplaceAll(WideString(u"\n"), WideString());
    clean.ReplaceAll(WideString(u"\r"), WideString());
    clean.ReplaceAll(WideString(u"\t"), WideString());
    return clean;
}

std::int32_t AsyncProcessPage::ParseProcessId(const WideString& text) {
    return AsyncProcessQuery::ParseProcessId(text);
}

std::vector<WideString> AsyncProcessPage::SplitIdList(const WideString& list) {
    return AsyncProcessQuery::SplitIdList(list);
}

// A time shows only once it is reached. The return value and the message lose line feeds, returns
// and tabs, so a multi-line text fits in a single cell line.
WideString AsyncProcessPage::CellText(const AsyncProcessRecord& record, Column column) {
    switch (column) {
        case kIdColumn:
            return record.idText;
        case kObjectColumn:
            return record.object;
        case kOperationColumn:
            return record.operation;
        case kStatusColumn:
            return record.state ? StateWord(*record.state) : WideString();
        case kStartTimeColumn:
            if (std::optional<DateTime> time = ReachedTime(record.start)) {
                return time->FormatDateTime(true);
            }
            return WideString();
        case kEndTimeColumn:
            if (std::optional<DateTime> time = ReachedTime(record.end)) {
                return time->FormatDateTime(true);
            }
            return WideString();
        case kReturnValueColumn:
            return CleanText(record.returnValue);
        case kMessageColumn:
            return CleanText(record.message);
    }
    return WideString();
}

// On a pipelined channel, kWaves asks every process's state at once; otherwise the states go one
// process at a time. The filter lambda captures this, so the page must outlive the query.
AsyncProcessQuery AsyncProcessPage::MakeQuery(std::int32_t clientId, bool pipelined) const {
    return AsyncProcessQuery(
        clientId,
        pipelined ? AsyncProcessQuery::Order::kWaves : AsyncProcessQuery::Order::kProcessByProcess,
        [this](std::int32_t state) { return Shows(state); });
}

// The records are moved out of the query, so a second FetchFrom on the same query gets none.
AsyncProcessPage::ListFetch AsyncProcessPage::FetchFrom(AsyncProcessQuery& query, bool connected) {
    ListFetch fetch;
    fetch.connected = connected;
    fetch.listArrived = query.ListArrived();
    fetch.records = query.TakeRecords();
    return fetch;
}

AsyncProcessPage::ListFetch AsyncProcessPage::FetchProcesses(RequestChannel& channel,
                                                             std::int32_t clientId) const {
    // connected is read once here. When it is false, no request goes out and the fetch tells
    // ApplyProcesses to leave the rows as they are.
    AsyncProcessQuery query = MakeQuery(clientId, channel.PipelineDepth() > 1);
    const bool connected = channel.IsConnected();
    if (connected) {
        RefreshQuery* queries[] = {&query};
        channel.RunQueries(queries);
    }
    return FetchFrom(query, connected);
}

bool AsyncProcessPage::ApplyProcesses(const ListFetch& fetch) {
    if (!fetch.connected) {
        return false;
    }
    // The three callbacks turn the store's edits into row removals, in-place redraws and
    // insertions of empty Row placeholders. The placeholders' cells are read back through
    // RawValue.
    store_.Apply(fetch.records, {[this](int first, int count) { RemoveRows(first, count); },
                                 [this](int first, int count) { RowsChangedInPlace(first, count); },
                                 [this](int first, int count) {
                                     InsertRows(first,
                                                std::vector<Row>(static_cast<std::size_t>(count)));
                                 }});
    return fetch.listArrived;
}

bool AsyncProcessPage::Refresh(RequestChannel& channel, std::int32_t clientId) {
    return ApplyProcesses(FetchProcesses(channel, clientId));
}

// Raw values for sorting: the ID and state as integers, texts as UTF-8 without the cleaning
// CellText applies, and times only once reached. An unknown row or column gives an empty value.
ListPage::CellValue AsyncProcessPage::RawValue(int row, int column) const {
    const AsyncProcessRecord* record = RowRecord(row);
    if (record == nullptr) {
        return {};
    }
    switch (column) {
        case kIdColumn:
            return std::int64_t{record->id};
        case kObjectColumn:
            return record->object.ToUtf8Lenient();
        case kOperationColumn:
            return record->operation.ToUtf8Lenient();
        case kStatusColumn:
            return record->state ? CellValue(std::int64_t{*record->state}) : CellValue();
        case kStartTimeColumn:
            if (std::optional<DateTime> time = ReachedTime(record->start)) {
                return *time;
            }
            return {};
        case kEndTimeColumn:
            if (std::optional<DateTime> time = ReachedTime(record->end)) {
                return *time;
            }
            return {};
        case kReturnValueColumn:
            return record->returnValue.ToUtf8Lenient();
        case kMessageColumn:
            return record->message.ToUtf8Lenient();
        default:
            return {};
    }
}

const AsyncProcessRecord* AsyncProcessPage::RowRecord(int row) const {
    return store_.At(row);
}

const AsyncProcessRecord* AsyncProcessPage::SelectedRecord() const {
    std::optional<int> row = SelectedRow();
    return row ? RowRecord(*row) : nullptr;
}

// None when nothing is selected or the selected row has no record.
std::optional<std::int32_t> AsyncProcessPage::SelectedProcessId() const {
    const AsyncProcessRecord* record = SelectedRecord();
    return record != nullptr ? std::optional<std::int32_t>(record->id) : std::nullopt;
}

std::optional<int> AsyncProcessPage::FindRow(std::int32_t processId) const {
    return store_.RowOf(processId);
}

// The broker answers with an int32. Any nonzero value counts as confirmed; a failed or short reply
// counts as not confirmed.
bool AsyncProcessPage::StopProcess(RequestChannel& channel, std::int32_t processId) {
    std::optional<std::int32_t> result = RequestInt32(channel, kStopSubType, processId);
    return result && *result != 0;
}

bool AsyncProcessPage::StopSelected(RequestChannel& channel) {
    // Without a selection the stop still goes out, for process 0, as it always has.
    return StopProcess(channel, SelectedProcessId().value_or(0));
}

namespace {

// Carries one query through RefreshingPage. Query exposes it for sending, and Finish packs the
// result at once and returns an applier that touches the page only when it runs. The applier holds
// the page by reference, so the page must still exist then.
class AsyncRefresh : public RefreshingPage::Refresh {
  public:
    AsyncRefresh(AsyncProcessPage& page, AsyncProcessQuery query)
        : page_(page), query_(std::move(query)) {}

    RefreshQuery& Query() override { return query_; }
    RefreshingPage::Applier Finish(RequestChannel& /*channel*/, bool connected) override {
        return [&page = page_, fetch = AsyncProcessPage::FetchFrom(query_, connected)] {
            return page.ApplyProcesses(fetch);
        };
    }

  private:
    AsyncProcessPage& page_;
    AsyncProcessQuery query_;
};

}  // namespace

// Each refresh gets its own query.
std::unique_ptr<RefreshingPage::Refresh> AsyncProcessPage::BeginRefresh(std::int32_t clientId,
                                                                        bool pipelined) {
    return std::make_unique<AsyncRefresh>(*this, MakeQuery(clientId, pipelined));
}

}  // namespace farweave
