#include "pages/AsyncProcessPage.h"

#include <cmath>

#include <any>
#include <limits>
#include <utility>

#include "pages/PeriodicProcessPage.h"
#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {

namespace {

bool IsCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The field of an accepted reply, read whole; none when the request failed or the body ended
// inside the field.
template <typename Read>
auto RequestField(RequestChannel& channel, std::uint16_t subType, std::int32_t processId, Read read)
    -> std::optional<decltype(read(std::declval<ReplyReader&>()))> {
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

// The fields after the state, in the order they are asked for.
constexpr std::uint16_t kFieldSubTypes[] = {
    AsyncProcessPage::kObjectSubType,    AsyncProcessPage::kOperationSubType,
    AsyncProcessPage::kStartTimeSubType, AsyncProcessPage::kEndTimeSubType,
    AsyncProcessPage::kReturnValueSubType, AsyncProcessPage::kMessageSubType};

// The field a reply brings, read whole, into its place in the record; a body that ends inside
// the field leaves the record as it was.
void StoreField(AsyncProcessRecord& record, std::uint16_t subType, Packet& reply) {
    ReplyReader reader(reply);
    switch (subType) {
        case AsyncProcessPage::kStateSubType: {
            std::int32_t state = ReadInt32(reader);
            if (!reader.RanShort()) {
                record.state = state;
            }
            return;
        }
        case AsyncProcessPage::kStartTimeSubType:
        case AsyncProcessPage::kEndTimeSubType: {
            DateTime time = DateTime::FromDayCount(0.0);
            ReadFromPacket(reader, time);
            if (!reader.RanShort()) {
                (subType == AsyncProcessPage::kStartTimeSubType ? record.start : record.end) = time;
            }
            return;
        }
        default: {
            WideString text = ReadString(reader);
            if (reader.RanShort()) {
                return;
            }
            switch (subType) {
                case AsyncProcessPage::kObjectSubType:
                    record.object = std::move(text);
                    return;
                case AsyncProcessPage::kOperationSubType:
                    record.operation = std::move(text);
                    return;
                case AsyncProcessPage::kReturnValueSubType:
                    record.returnValue = std::move(text);
                    return;
                default:
                    record.message = std::move(text);
                    return;
            }
        }
    }
}

void RequestInto(RequestChannel& channel, AsyncProcessRecord& record, std::uint16_t subType) {
    Packet request = AsyncProcessPage::BuildProcessRequest(subType, record.id);
    Packet reply;
    if (channel.Request(request, reply, AsyncProcessPage::kReplySubType)) {
        StoreField(record, subType, reply);
    }
}

// The broker sends the zero date (30 December 1899) for a time a process has not reached yet:
// it is no time at all.
std::optional<DateTime> ReachedTime(const std::optional<DateTime>& time) {
    if (!time || std::round(time->DayCount() * 86400.0) == 0.0) {
        return std::nullopt;
    }
    return time;
}

}  // namespace

AsyncProcessPage::AsyncProcessPage(TextLoader texts)
    : ListPage(kDialogTemplateId, kListControlId, true, std::move(texts)) {}

void AsyncProcessPage::SetUpColumns(std::span<const int> columnWidths) {
    std::array<Alignment, kColumns> alignments;
    alignments.fill(Alignment::Left);
    alignments[kIdColumn] = Alignment::Right;
    SetUpColumnsFrom(kFirstHeadingId, alignments, kFirstWidthSlot, columnWidths);
}

Packet AsyncProcessPage::BuildIdListRequest(std::int32_t clientId) {
    Packet request(kRequestType, kIdListSubType);
    request.SetClientId(clientId);
    return request;
}

Packet AsyncProcessPage::BuildProcessRequest(std::uint16_t subType, std::int32_t processId) {
    Packet request(kRequestType, subType);
    WriteInt32(request, processId);
    if (subType == kStateSubType || subType == kReturnValueSubType) {
        WriteInt32(request, 0);
    }
    return request;
}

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

std::vector<WideString> AsyncProcessPage::SplitIdList(const WideString& list) {
    return PeriodicProcessPage::SplitList(list, u';');
}

std::optional<AsyncProcessRecord> AsyncProcessPage::FetchProcess(RequestChannel& channel,
                                                                 const WideString& idText) const {
    AsyncProcessRecord record;
    record.idText = idText;
    record.id = ParseProcessId(idText);
    // A state that does not arrive shows empty and lists the process whatever the flags.
    RequestInto(channel, record, kStateSubType);
    if (record.state && !Shows(*record.state)) {
        return std::nullopt;
    }
    for (std::uint16_t subType : kFieldSubTypes) {
        RequestInto(channel, record, subType);
    }
    return record;
}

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

AsyncProcessPage::ListFetch AsyncProcessPage::FetchProcesses(RequestChannel& channel,
                                                             std::int32_t clientId) const {
    ListFetch fetch;
    if (!channel.IsConnected()) {
        return fetch;
    }
    fetch.connected = true;
    Packet request = BuildIdListRequest(clientId);
    Packet reply;
    if (!channel.Request(request, reply, kReplySubType)) {
        return fetch;
    }
    ReplyReader reader(reply);
    WideString list = ReadString(reader);
    if (reader.RanShort()) {
        return fetch;
    }
    fetch.listArrived = true;
    if (channel.PipelineDepth() > 1) {
        fetch.records = FetchProcessesInLevels(channel, SplitIdList(list));
        return fetch;
    }
    for (const WideString& idText : SplitIdList(list)) {
        if (std::optional<AsyncProcessRecord> record = FetchProcess(channel, idText)) {
            fetch.records.push_back(std::move(*record));
        }
    }
    return fetch;
}

std::vector<AsyncProcessRecord> AsyncProcessPage::FetchProcessesInLevels(
    RequestChannel& channel, const std::vector<WideString>& idTexts) const {
    // The same requests as one process at a time, in two waves: every state, then the other
    // fields of the processes the filters show.
    std::vector<AsyncProcessRecord> records(idTexts.size());
    std::vector<Packet> requests;
    requests.reserve(idTexts.size());
    for (std::size_t i = 0; i < idTexts.size(); ++i) {
        records[i].idText = idTexts[i];
        records[i].id = ParseProcessId(idTexts[i]);
        requests.push_back(BuildProcessRequest(kStateSubType, records[i].id));
    }
    channel.Exchange(requests, kReplySubType, [&](std::size_t index, Packet& reply) {
        StoreField(records[index], kStateSubType, reply);
    });
    std::erase_if(records, [this](const AsyncProcessRecord& record) {
        return record.state && !Shows(*record.state);
    });

    constexpr std::size_t kFields = std::size(kFieldSubTypes);
    requests.clear();
    requests.reserve(records.size() * kFields);
    for (const AsyncProcessRecord& record : records) {
        for (std::uint16_t subType : kFieldSubTypes) {
            requests.push_back(BuildProcessRequest(subType, record.id));
        }
    }
    channel.Exchange(requests, kReplySubType, [&](std::size_t index, Packet& reply) {
        StoreField(records[index / kFields], kFieldSubTypes[index % kFields], reply);
    });
    return records;
}

bool AsyncProcessPage::ApplyProcesses(const ListFetch& fetch) {
    if (!fetch.connected) {
        return false;
    }
    std::optional<std::int32_t> noted = SelectedProcessId();
    SetRedraw(false);
    ClearList();
    for (const AsyncProcessRecord& record : fetch.records) {
        int row = AppendRow(record.idText, kNoImage, std::any(record));
        for (int column = kObjectColumn; column < kColumns; ++column) {
            SetCellText(row, column, CellText(record, static_cast<Column>(column)));
        }
    }
    if (noted) {
        if (std::optional<int> row = FindRow(*noted)) {
            MarkSelectedAndFocused(*row);
        }
    }
    SetRedraw(true);
    return fetch.listArrived;
}

bool AsyncProcessPage::Refresh(RequestChannel& channel, std::int32_t clientId) {
    return ApplyProcesses(FetchProcesses(channel, clientId));
}

ListPage::CellValue AsyncProcessPage::RawValue(int row, int column) const {
    const AsyncProcessRecord* record = RowRecord(row);
    if (record == nullptr) {
        return ListPage::RawValue(row, column);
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
    const std::any* data = RowData(row);
    return data != nullptr ? std::any_cast<AsyncProcessRecord>(data) : nullptr;
}

const AsyncProcessRecord* AsyncProcessPage::SelectedRecord() const {
    std::optional<int> row = SelectedRow();
    return row ? RowRecord(*row) : nullptr;
}

std::optional<std::int32_t> AsyncProcessPage::SelectedProcessId() const {
    const AsyncProcessRecord* record = SelectedRecord();
    return record != nullptr ? std::optional<std::int32_t>(record->id) : std::nullopt;
}

std::optional<int> AsyncProcessPage::FindRow(std::int32_t processId) const {
    for (int row = 0; row < RowCount(); ++row) {
        const AsyncProcessRecord* record = RowRecord(row);
        if (record != nullptr && record->id == processId) {
            return row;
        }
    }
    return std::nullopt;
}

bool AsyncProcessPage::StopProcess(RequestChannel& channel, std::int32_t processId) {
    std::optional<std::int32_t> result = RequestInt32(channel, kStopSubType, processId);
    return result && *result != 0;
}

bool AsyncProcessPage::StopSelected(RequestChannel& channel) {
    // Without a selection the stop still goes out, for process 0, as it always has.
    return StopProcess(channel, SelectedProcessId().value_or(0));
}

RefreshingPage::Applier AsyncProcessPage::FetchRefresh(RequestChannel& channel,
                                                       std::int32_t clientId) {
    return [this, fetch = FetchProcesses(channel, clientId)] { return ApplyProcesses(fetch); };
}

}  // namespace farweave
