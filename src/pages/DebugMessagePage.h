#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "app/StringId.h"
#include "pages/DebugOutputFile.h"
#include "pages/ListPage.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/DateTime.h"
#include "values/FileSystem.h"
#include "values/WideString.h"

namespace farweave {

// Tab 1: the debug messages the broker pushes, one record a row, newest at the top or the
// bottom, each keyed by the sequence number the page gives it. Under a flood, rows leave one
// end and join the other: nothing is formatted until someone shows it.
class DebugMessagePage : public ListPage {
  public:
    static constexpr unsigned kTabTitleId = StringId::DebugMessagesTab;
    static constexpr int kColumns = 3;
    // In the order of the Column enum.
    static constexpr std::array<ColumnSpec, kColumns> kColumnTable = {{
        {StringId::DebugClientHeading, Alignment::Left},
        {StringId::DebugTimeHeading, Alignment::Left},
        {StringId::DebugMessageHeading, Alignment::Left},
    }};
    static constexpr int kFirstWidthSlot = 9;

    enum Column : int {
        kClientColumn = 0,
        kTimeColumn,
        kMessageColumn,
    };

    static constexpr std::uint16_t kNotificationType = protocol::kDebugMessage;
    static constexpr unsigned kCopyTextId = StringId::CopiedMessage;
    // Shown by the find dialog's owner when FindNext finds nothing.
    static constexpr unsigned kNotFoundTextId = StringId::SearchStringNotFound;
    // Levels 0-4 have an image each, from "Success" to "Fatal errors".
    static constexpr std::uint32_t kLevels = 5;
    static constexpr unsigned kFirstLevelNameId = StringId::SuccessLevel;

    // The settings read at the moment each message arrives.
    struct Settings {
        int maxMessages = 250;
        bool addAtEnd = false;
        std::uint32_t filtering = 0;  // lowest level taken
        bool outputToFile = false;
        WideString outputFileName;
    };

    // One debug-message notification, read where it arrived.
    struct Message {
        WideString clientName;
        std::int32_t clientId = 0;
        std::uint32_t level = 0;
        WideString text;
        DateTime arrival;
        // False when the notification's body ended inside its fields; it is not shown.
        bool complete = true;
        // Given by the page when the message takes a row: which message a row shows, however
        // rows come and go around it.
        std::uint64_t sequence = 0;
    };

    // files carries the output file's calls; it must outlive the page.
    explicit DebugMessagePage(TextLoader texts = StringTableTexts(),
                              FileSystem& files = FileSystem::Posix());

    void SetUpColumns(std::span<const int> columnWidths) override;

    // Reads a notification of kNotificationType; arrival is the time it came in.
    static Message DecodeMessage(Packet& notification, const DateTime& arrival);
    // Takes one message: trims, filters by level, adds the row and writes the output file
    // line. True when a row was added; the row is added whether or not the line is written.
    bool AddMessage(const Message& message, const Settings& settings);
    bool AddMessage(Message&& message, const Settings& settings);
    bool AddMessage(Packet& notification, const Settings& settings);
    // The message a row shows, as it arrived.
    const Message* RowMessage(int row) const;
    // The row of the message with this sequence number.
    std::optional<int> RowOfSequence(std::uint64_t sequence) const;
    void ClearList() override;
    // How the rows are to be shown; none: as they stand, newest at the top or the bottom.
    void SetSortState(std::optional<SortOrder> sort);
    std::optional<SortOrder> SortState() const { return sort_; }
    // The sequence number of the last message that took a row; 0 before the first.
    std::uint64_t LastSequence() const { return lastSequence_; }
    // Client id, arrival time and the message text as it arrived (not escaped).
    CellValue RawValue(int row, int column) const override;
    // The level of a row's message as the broker sent it (0-4, or any other number).
    std::optional<std::uint32_t> RowLevel(int row) const;
    // Event thread: reads the notification, stamps its arrival and queues it for the UI thread.
    // True when the queue was empty before, so one drain has to be asked for.
    bool QueueMessage(Packet& notification);
    // UI thread: adds every queued message in order of arrival; returns the rows added.
    int DrainQueued(const Settings& settings);
    // The same as AddMessage for each message in turn (rows, counts, sequence numbers, output
    // lines), with one removal and one insertion for the whole batch; the messages are used up.
    int AddMessages(std::deque<Message>& batch, const Settings& settings);
    // An observer that must see the row of every message taken (a stream of them) asks for
    // it: a batch is then added in steps that trim no row before it was reported. Within a
    // step rows are inserted as they stand in the list, so newest first at the top.
    void SetReportEveryRow(bool on) { reportEveryRow_ = on; }
    // UI thread: drops every queued message unseen.
    void DiscardQueued();
    // Any thread: the messages waiting for the next drain.
    std::size_t QueuedCount() const;
    // Any thread: the whole messages queued since the page was made, by level as sent (0-4;
    // the last slot counts every other level), those later dropped from a full queue too.
    std::array<std::uint64_t, kLevels + 1> QueuedByLevel() const;
    // A UI thread that stops draining must not let the queue grow without bound: past this,
    // the oldest queued message is dropped. It is twice the most rows the list can keep.
    static constexpr std::size_t kMaxQueuedMessages = 10000;
    // UI thread: the whole messages this page has taken since it was made, by level as sent
    // (0-4; the last slot counts every other level), shown or not: trimming and clearing the
    // rows leave it alone.
    const std::array<std::uint64_t, kLevels + 1>& ReceivedByLevel() const {
        return receivedByLevel_;
    }

    // Removes rows from the old end so that at most maximum - 1 remain.
    void Trim(bool addAtEnd, int maximum);
    // Clears the rows, then empties the output file (a failure is ignored).
    void ClearWithFile(const WideString& outputFileName);

    // The output file that could not be written, once per file (DebugOutputFile::TakeFailure).
    std::optional<WideString> TakeOutputFailure() { return output_.TakeFailure(); }
    // True while lines are not appended to the output file any more (DebugOutputFile::Stopped).
    bool OutputStopped() const { return output_.Stopped(); }

    // Searches the "Message" texts (as the list shows them) from the selected row on, without
    // wrapping; selects and shows the row found.
    std::optional<int> FindNext(const WideString& searchText, bool down, bool matchCase);
    const WideString& LastSearchText() const { return lastSearchText_; }
    // The clipboard text of the selected row (UTF-8): its time and its whole message, line
    // breaks as CR LF; none without a selected row.
    std::optional<std::string> CopyText() const;

    static WideString ClientText(std::int32_t clientId, const WideString& clientName);
    // One line per message: CR LF and LF become \n, tabs \t.
    static WideString EscapeMessage(const WideString& text);
    static WideString OutputLine(const WideString& timeText, const WideString& messageText);

  protected:
    void EraseRowData(int first, int count) override;

  private:
    int AddRange(std::deque<Message>::iterator begin, std::deque<Message>::iterator end,
                 const Settings& settings);

    // One a row, in row order. A deque: a flood takes from one end and adds at the other.
    std::deque<Message> messages_;
    std::optional<SortOrder> sort_;
    bool reportEveryRow_ = false;
    DebugOutputFile output_;
    WideString lastSearchText_;
    std::uint64_t lastSequence_ = 0;
    mutable std::mutex queueMutex_;
    std::deque<Message> queue_;
    std::array<std::uint64_t, kLevels + 1> queuedByLevel_{};
    std::array<std::uint64_t, kLevels + 1> receivedByLevel_{};
};

}  // namespace farweave
