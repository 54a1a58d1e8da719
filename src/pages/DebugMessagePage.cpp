/*
 * Keeps the debug message list. Notifications are decoded into Message values and added on the UI
 * thread directly, or queued under queueMutex_ by the event thread and drained as one batch. Every
 * path ends in AddRange, which trims old rows, filters by level, numbers the taken messages,
 * writes their output lines and inserts their rows. messages_ is kept in the same order as the
 * rows: EraseRowData follows removals made by the base class. Search, copy and the cell values
 * read messages_ by row index.
 */
#include "pages/DebugMessagePage.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"
#include "values/TextFormat.h"

namespace farweave {

DebugMessagePage::DebugMessagePage(TextLoader texts, FileSystem& files)
    : ListPage(true, std::move(texts)), output_(files) {}

void DebugMessagePage::SetUpColumns(std::span<const int> columnWidths) {
    SetUpColumnsFrom(kColumnTable, kFirstWidthSlot, columnWidths);
}

DebugMessagePage::Message DebugMessagePage::DecodeMessage(Packet& notification,
                                                          const DateTime& arrival) {
    notification.BeginRead();
    ReplyReader reader(notification);
    Message message;
    message.clientName = ReadString(reader);
    message.clientId = ReadInt32(reader);
    message.level = ReadUInt32(reader);
    message.text = ReadString(reader);
    message.arrival = arrival;
    // An incomplete message is still queued, but it is counted nowhere and never takes a row.
    message.complete = !reader.RanShort();
    return message;
}

bool DebugMessagePage::AddMessage(Packet& notification, const Settings& settings) {
    return AddMessage(DecodeMessage(notification, DateTime::Now()), settings);
}

bool DebugMessagePage::AddMessage(const Message& message, const Settings& settings) {
    // The copy goes through the rvalue overload so both overloads share one path.
    return AddMessage(Message(message), settings);
}

bool DebugMessagePage::AddMessage(Message&& message, const Settings& settings) {
    // One message is a batch of one: the same trim, filter, row and output line.
    std::deque<Message> one;
    one.push_back(std::move(message));
    // With one message, AddRange returns 1 exactly when it passed the filter, and such a message
    // always keeps its row.
    return AddRange(one.begin(), one.end(), settings) == 1;
}

const DebugMessagePage::Message* DebugMessagePage::RowMessage(int row) const {
    return row >= 0 && row < static_cast<int>(messages_.size())
               ? &messages_[static_cast<std::size_t>(row)]
               : nullptr;
}

// The list keeps at most a few thousand rows and is asked by a person's step, not per message:
// a search costs less than an index kept up through a flood.
std::optional<int> DebugMessagePage::RowOfSequence(std::uint64_t sequence) const {
    for (std::size_t row = 0; row < messages_.size(); ++row) {
        if (messages_[row].sequence == sequence) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

void DebugMessagePage::ClearList() {
    messages_.clear();
    RemoveAllRows();
}

void DebugMessagePage::EraseRowData(int first, int count) {
    // first and count must lie within messages_, which holds one entry per row.
    messages_.erase(messages_.begin() + first, messages_.begin() + first + count);
}

void DebugMessagePage::SetSortState(std::optional<SortOrder> sort) {
    sort_ = sort;
    NotifySortChanged();
}

ListPage::CellValue DebugMessagePage::RawValue(int row, int column) const {
    const Message* message = RowMessage(row);
    if (message == nullptr) {
        return {};
    }
    switch (column) {
        case kClientColumn:
            return std::int64_t{message->clientId};
        case kTimeColumn:
            return message->arrival;
        case kMessageColumn:
            return message->text.ToUtf8Lenient();
        default:
            return {};
    }
}

std::optional<std::uint32_t> DebugMessagePage::RowLevel(int row) const {
    const Message* message = RowMessage(row);
    return message != nullptr ? std::optional<std::uint32_t>(message->level) : std::nullopt;
}

bool DebugMessagePage::QueueMessage(Packet& notification) {
    Message message = DecodeMessage(notification, DateTime::Now());
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (message.complete) {
        // Levels above 4 share the last slot: level 7 counts at index 5.
        ++queuedByLevel_[std::min<std::size_t>(message.level, kLevels)];
    }
    bool wasEmpty = queue_.empty();
    // When the queue is full, the oldest message is dropped, but it stays counted in
    // queuedByLevel_.
    if (queue_.size() >= kMaxQueuedMessages) {
        queue_.pop_front();
    }
    queue_.push_back(std::move(message));
    // wasEmpty lets the caller post one drain request per batch rather than one per message.
    return wasEmpty;
}

int DebugMessagePage::DrainQueued(const Settings& settings) {
    std::deque<Message> batch;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The whole queue is swapped out under the lock, so the event thread can keep queuing
        // while the batch is added without it.
        batch.swap(queue_);
    }
    return AddMessages(batch, settings);
}

int DebugMessagePage::AddMessages(std::deque<Message>& batch, const Settings& settings) {
    if (!reportEveryRow_) {
        return AddRange(batch.begin(), batch.end(), settings);
    }
    // Steps of at most maxMessages messages: every row a step adds outlives the step.
    const auto step = static_cast<std::ptrdiff_t>(std::max(1, settings.maxMessages));
    int added = 0;
    for (auto at = batch.begin(); at != batch.end();) {
        const auto end = batch.end() - at > step ? at + step : batch.end();
        added += AddRange(at, end, settings);
        at = end;
    }
    return added;
}

int DebugMessagePage::AddRange(std::deque<Message>::iterator begin,
                               std::deque<Message>::iterator end, const Settings& settings) {
    // First the counts alone: how many rows the batch leaves, trimming before every message
    // (so a message then dropped may still take an old row), and which messages take a row.
    const long long cap = std::max(0LL, static_cast<long long>(settings.maxMessages) - 1);
    long long rows = RowCount();
    std::vector<Message*> taken;
    for (auto it = begin; it != end; ++it) {
        Message& message = *it;
        // The trim comes before each message, so a message filtered out after it may still have
        // removed an old row.
        rows = std::min(rows, cap);
        if (!message.complete) {
            continue;
        }
        // Counted before the level filter, so receivedByLevel_ includes messages that are filtered
        // out.
        ++receivedByLevel_[std::min<std::size_t>(message.level, kLevels)];
        if (message.level < settings.filtering) {
            continue;
        }
        taken.push_back(&message);
        ++rows;
    }
    // Example: maxMessages 5 gives cap 4. With 4 rows and 3 taken messages, rows ends at 5,
    // keptNew is 3 and removeOld is 2. With 7 taken messages instead, keptNew is 5, removeOld is 4
    // and firstKept is 2, so the two oldest taken messages get no row.
    const long long keptNew = std::min(static_cast<long long>(taken.size()), rows);
    const int removeOld = RowCount() - static_cast<int>(rows - keptNew);
    const std::size_t firstKept = taken.size() - static_cast<std::size_t>(keptNew);

    // Then only the messages that stay are kept; every taken message still gets its sequence
    // number and its output line.
    std::vector<Message> kept;
    kept.reserve(static_cast<std::size_t>(keptNew));
    std::vector<Row> added;
    added.reserve(static_cast<std::size_t>(keptNew));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        Message& message = *taken[i];
        // Messages that lose their row within the same batch still use a sequence number, so the
        // numbers of the rows can skip.
        message.sequence = ++lastSequence_;
        const bool stays = i >= firstKept;
        if (settings.outputToFile) {
            output_.Write(settings.outputFileName, OutputLine(message.arrival.FormatDateTime(true),
                                                              EscapeMessage(message.text))
                                                       .ToNarrow());
        }
        if (!stays) {
            continue;
        }
        // The image cannot tell level 5 from 99: the record keeps the level as sent.
        Row row;
        row.image = message.level < kLevels ? static_cast<int>(message.level) : kNoImage;
        added.push_back(std::move(row));
        kept.push_back(std::move(message));
    }

    const bool anyAdded = !added.empty();
    if (settings.addAtEnd) {
        // Adding at the end: the old rows leave the top, and the kept messages are appended in
        // order of arrival.
        RemoveRows(0, removeOld);
        const int at = RowCount();
        messages_.insert(messages_.end(), std::make_move_iterator(kept.begin()),
                         std::make_move_iterator(kept.end()));
        InsertRows(at, std::move(added));
        if (anyAdded) {
            ShowRow(RowCount() - 1);
        }
    } else {
        // Adding at the top: the old rows leave the bottom, and the kept messages go in reversed,
        // so the newest is row 0.
        RemoveRows(RowCount() - removeOld, removeOld);
        messages_.insert(messages_.begin(), std::make_move_iterator(kept.rbegin()),
                         std::make_move_iterator(kept.rend()));
        std::reverse(added.begin(), added.end());
        InsertRows(0, std::move(added));
        if (anyAdded) {
            ShowRow(0);
        }
    }
    // The count is of messages taken by the filter, which can exceed the rows inserted when one
    // batch holds more than the list keeps.
    return static_cast<int>(taken.size());
}

void DebugMessagePage::DiscardQueued() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.clear();
}

std::size_t DebugMessagePage::QueuedCount() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.size();
}

std::array<std::uint64_t, DebugMessagePage::kLevels + 1> DebugMessagePage::QueuedByLevel() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queuedByLevel_;
}

void DebugMessagePage::Trim(bool addAtEnd, int maximum) {
    // Example: 10 rows and maximum 8 remove 3, leaving 7. A maximum above the row count gives a
    // negative value that the clamp turns into 0.
    const int n = static_cast<int>(std::clamp(static_cast<long long>(RowCount()) + 1 - maximum, 0LL,
                                              static_cast<long long>(RowCount())));
    RemoveRows(addAtEnd ? 0 : RowCount() - n, n);
}

void DebugMessagePage::ClearWithFile(const WideString& outputFileName) {
    ClearList();
    output_.Empty(outputFileName);
}

std::optional<int> DebugMessagePage::FindNext(const WideString& searchText, bool down,
                                              bool matchCase) {
    lastSearchText_ = searchText;
    // Without matchCase, the needle and each row's text are both uppercased, so the comparison
    // ignores case.
    WideString needle = matchCase ? searchText : searchText.Uppered();
    // With no row selected, a search going down starts at row 0, and a search going up ends at
    // once.
    int selected = SelectedRow().value_or(-1);
    int step = down ? 1 : -1;
    // Rows past the end have no text, so the search ends with the last row.
    for (int row = selected + step; row >= 0 && row < RowCount(); row += step) {
        if (!IsRowShown(row)) {
            continue;
        }
        // The escaped text is searched, as the list shows it, so a search for a backslash followed
        // by n can match a line break.
        WideString text = EscapeMessage(messages_[static_cast<std::size_t>(row)].text);
        if (!matchCase) {
            text.ToUpper();
        }
        if (text.Find(needle) >= 0) {
            SelectAndShow(row);
            return row;
        }
    }
    return std::nullopt;
}

std::optional<std::string> DebugMessagePage::CopyText() const {
    std::optional<int> row = SelectedRow();
    if (!row) {
        return std::nullopt;
    }
    const Message& message = messages_[static_cast<std::size_t>(*row)];
    WideString body = message.text;
    // CR LF is folded to LF first so that the second pass does not double it; every break ends up
    // as CR LF.
    body.ReplaceAll(WideString(u"\r\n"), WideString(u"\n"));
    body.ReplaceAll(WideString(u"\n"), WideString(u"\r\n"));
    return FormatText(LoadText(kCopyTextId), message.arrival.FormatDateTime(true), body).ToNarrow();
}

WideString DebugMessagePage::ClientText(std::int32_t clientId, const WideString& clientName) {
    if (clientId == 0) {
        return clientName;
    }
    // Example: id 12 and name X give "12 - X"; id 0 shows the name alone.
    WideString text = WideString::Formatted(L"%ld - ", static_cast<long>(clientId));
    text.Append(clientName);
    return text;
}

WideString DebugMessagePage::EscapeMessage(const WideString& text) {
    WideString escaped = text;
    // CR LF is replaced before a lone LF, so it becomes a single \n rather than a CR followed by
    // \n.
    escaped.ReplaceAll(WideString(u"\r\n"), WideString(u"\\n"));
    escaped.ReplaceAll(WideString(u"\n"), WideString(u"\\n"));
    escaped.ReplaceAll(WideString(u"\t"), WideString(u"\\t"));
    return escaped;
}

WideString DebugMessagePage::OutputLine(const WideString& timeText, const WideString& messageText) {
    // Each line has two double-quoted fields, time then message, separated by a semicolon and
    // ended by CR LF.
    WideString line(u"\"");
    line.Append(timeText);
    line.Append(WideString(u"\";\""));
    line.Append(messageText);
    line.Append(WideString(u"\"\r\n"));
    return line;
}

}  // namespace farweave
