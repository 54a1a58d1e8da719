#include "pages/AsyncProcessPage.h"

#include <limits>
#include <utility>

#include "pages/PeriodicProcessPage.h"
#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {

namespace {

enum Column {
    kIdColumn = 0,
    kObjectColumn,
    kOperationColumn,
    kStatusColumn,
    kStartTimeColumn,
    kEndTimeColumn,
    kReturnValueColumn,
    kMessageColumn,
};

bool IsCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// An accepted reply whose string field is complete.
std::optional<WideString> RequestString(RequestChannel& channel, std::uint16_t subType,
                                        std::int32_t processId) {
    Packet request = AsyncProcessPage::BuildProcessRequest(subType, processId);
    Packet reply;
    if (!channel.Request(request, reply, AsyncProcessPage::kReplySubType)) {
        return std::nullopt;
    }
    ReplyReader reader(reply);
    WideString text = ReadString(reader);
    if (reader.RanShort()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::int32_t> RequestInt32(RequestChannel& channel, std::uint16_t subType,
                                         std::int32_t processId) {
    Packet request = AsyncProcessPage::BuildProcessRequest(subType, processId);
    Packet reply;
    if (!channel.Request(request, reply, AsyncProcessPage::kReplySubType)) {
        return std::nullopt;
    }
    ReplyReader reader(reply);
    std::int32_t value = ReadInt32(reader);
    if (reader.RanShort()) {
        return std::nullopt;
    }
    return value;
}

WideString RequestTimeText(RequestChannel& channel, std::uint16_t subType, std::int32_t processId) {
    Packet request = AsyncProcessPage::BuildProcessRequest(subType, processId);
    Packet reply;
    if (!channel.Request(request, reply, AsyncProcessPage::kReplySubType)) {
        return WideString();
    }
    ReplyReader reader(reply);
    DateTime time = DateTime::FromDayCount(0.0);
    ReadFromPacket(reader, time);
    if (reader.RanShort()) {
        return WideString();
    }
    return time.FormatDateTime(true);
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

std::optional<AsyncProcessPage::RowTexts> AsyncProcessPage::FetchProcess(
    RequestChannel& channel, const WideString& idText) const {
    std::int32_t id = ParseProcessId(idText);
    RowTexts row;
    // A state that does not arrive shows empty and lists the process whatever the flags.
    if (std::optional<std::int32_t> state = RequestInt32(channel, kStateSubType, id)) {
        if (!Shows(*state)) {
            return std::nullopt;
        }
        row[kStatusColumn] = StateWord(*state);
    }
    row[kIdColumn] = idText;
    row[kObjectColumn] = RequestString(channel, kObjectSubType, id).value_or(WideString());
    row[kOperationColumn] = RequestString(channel, kOperationSubType, id).value_or(WideString());
    row[kStartTimeColumn] = RequestTimeText(channel, kStartTimeSubType, id);
    row[kEndTimeColumn] = RequestTimeText(channel, kEndTimeSubType, id);
    row[kReturnValueColumn] =
        CleanText(RequestString(channel, kReturnValueSubType, id).value_or(WideString()));
    row[kMessageColumn] =
        CleanText(RequestString(channel, kMessageSubType, id).value_or(WideString()));
    return row;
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
    for (const WideString& idText : SplitIdList(list)) {
        if (std::optional<RowTexts> row = FetchProcess(channel, idText)) {
            fetch.rows.push_back(std::move(*row));
        }
    }
    return fetch;
}

bool AsyncProcessPage::ApplyProcesses(const ListFetch& fetch) {
    if (!fetch.connected) {
        return false;
    }
    std::optional<int> noted = SelectedRow();
    SetRedraw(false);
    ClearList();
    for (const RowTexts& texts : fetch.rows) {
        int row = AppendRow(texts[kIdColumn]);
        for (int column = kObjectColumn; column < kColumns; ++column) {
            SetCellText(row, column, texts[static_cast<std::size_t>(column)]);
        }
    }
    if (noted && *noted < RowCount()) {
        MarkSelectedAndFocused(*noted);
    }
    SetRedraw(true);
    return fetch.listArrived;
}

bool AsyncProcessPage::Refresh(RequestChannel& channel, std::int32_t clientId) {
    return ApplyProcesses(FetchProcesses(channel, clientId));
}

std::optional<WideString> AsyncProcessPage::SelectedProcessId() const {
    std::optional<int> row = SelectedRow();
    if (!row) {
        return std::nullopt;
    }
    return WideString::FromUtf8(RowText(*row, kIdColumn));
}

bool AsyncProcessPage::StopSelected(RequestChannel& channel) {
    std::optional<WideString> idText = SelectedProcessId();
    std::int32_t id = idText ? ParseProcessId(*idText) : 0;
    std::optional<std::int32_t> result = RequestInt32(channel, kStopSubType, id);
    return result && *result != 0;
}

}  // namespace farweave
