/*
 * Tests the debug message page, which decodes notification packets into messages and shows them as
 * rows with a level image. Rows go at the top or the bottom, the list is trimmed to a maximum, and
 * messages below a level filter are dropped. Line breaks and tabs are escaped for display, and
 * shown lines can be appended to an output file. Packets may also be queued from another thread
 * and later drained into rows in batches. A batch must give the same rows, counts, selection and
 * file as adding the messages one by one. Find and copy work on the selection. The fixture fixes
 * the UTC clock, so every arrival time and its formatted text stay the same.
 */
#include "pages/DebugMessagePage.h"
#include "pages/DebugOutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PageTestSupport.h"
#include "pages/ListPageObserver.h"
#include "support/PresentedText.h"
#include "transport/FieldCodecs.h"
#include "unit/app/TempDir.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

using testing::Utf8;

// 2024-03-01 12:34:56 UTC
constexpr std::int64_t kArrivalMicros = 1709296496LL * 1000000;

// Writes the fields in the order the page decodes them: name, signed client id, unsigned level,
// text.
Packet Notification(const std::u16string& name, std::int32_t clientId, std::uint32_t level,
                    const std::u16string& text) {
    // Tagged with the page's notification type, the one it expects.
    Packet packet(DebugMessagePage::kNotificationType);
    WriteString(packet, WideString(std::u16string_view(name)));
    WriteInt32(packet, clientId);
    WriteUInt32(packet, level);
    WriteString(packet, WideString(std::u16string_view(text)));
    return packet;
}

class DebugMessagePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pins "now" to kArrivalMicros, so rows added through AddMessage or a drain carry the
        // arrival time TimeText formats.
        SetUtcClock([] { return kArrivalMicros; });
        // Passes -2 for every width slot.
        page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    }
    // Restores the default clock so other tests see real time.
    void TearDown() override { SetUtcClock({}); }

    // Returns AddMessage's result: true only when the message became a row.
    bool Add(const std::u16string& text, std::uint32_t level = 0, std::int32_t clientId = 0,
             const std::u16string& name = u"broker") {
        Packet packet = Notification(name, clientId, level, text);
        return page.AddMessage(packet, settings);
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (int row = 0; row < page.RowCount(); ++row) {
            // Column 2 holds the shown message text.
            texts.push_back(testing::CellText(page, row, 2));
        }
        return texts;
    }

    std::string TimeText() const {
        // The arrival second, formatted as the time column shows it.
        return Utf8(DateTime::FromUnixSeconds(kArrivalMicros / 1000000).FormatDateTime(true));
    }

    DebugMessagePage page;
    DebugMessagePage::Settings settings;
};

TEST_F(DebugMessagePageTest, ARowHoldsClientArrivalTimeMessageAndLevelImage) {
    // Client 12 with name X shows as "12 - X". Level 2 selects image 2.
    EXPECT_TRUE(Add(u"started", 2, 12, u"X"));
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(testing::CellTexts(page, 0),
              (std::vector<std::string>{"12 - X", TimeText(), "started"}));
    EXPECT_EQ(page.RowImage(0), 2);

    EXPECT_TRUE(Add(u"odd level", 7));
    // Row 0 is the newest, since rows go at the top by default. Level 7 has no image.
    EXPECT_EQ(page.RowImage(0), ListPage::kNoImage);
}

// The console's stream reads each message the moment its row is inserted, before the cells
// are filled, and wants it as sent: the level beyond the images, the text with its line breaks.
TEST_F(DebugMessagePageTest, ARowKeepsItsMessageAsSentFromItsInsertionOn) {
    struct Reader : ListPageObserver {
        const DebugMessagePage* page = nullptr;
        std::vector<DebugMessagePage::Message> seen;
        // Reads each message while the page reports the insertion, before the cells would be read.
        void RowsInserted(int first, int count) override {
            for (int row = first; row < first + count; ++row) {
                const DebugMessagePage::Message* message = page->RowMessage(row);
                ASSERT_NE(message, nullptr);
                seen.push_back(*message);
            }
        }
    } reader;
    reader.page = &page;
    page.SetObserver(&reader);
    // With a maximum of 2, the third add trims the first row.
    settings.maxMessages = 2;
    EXPECT_TRUE(Add(u"a\r\nb\tc", 7, 12, u"X"));
    EXPECT_TRUE(Add(u"second", 4, 0, u"Y"));
    EXPECT_TRUE(Add(u"third", 0, -3, u"Z"));
    page.SetObserver(nullptr);

    ASSERT_EQ(reader.seen.size(), 3u);
    EXPECT_EQ(Utf8(reader.seen[0].text), "a\r\nb\tc");
    EXPECT_EQ(reader.seen[0].level, 7u);
    EXPECT_EQ(reader.seen[0].clientId, 12);
    EXPECT_EQ(Utf8(reader.seen[0].clientName), "X");
    EXPECT_EQ(reader.seen[0].arrival.ToUnixSeconds(), kArrivalMicros / 1000000);
    // The oldest row was trimmed; each remaining row keeps its own message, newest at the top.
    ASSERT_EQ(page.RowCount(), 2);
    EXPECT_EQ(Utf8(page.RowMessage(0)->text), "third");
    EXPECT_EQ(page.RowMessage(0)->clientId, -3);
    EXPECT_EQ(Utf8(page.RowMessage(1)->text), "second");
    // Past the last row there is no message, just nullptr.
    EXPECT_EQ(page.RowMessage(2), nullptr);
}

TEST_F(DebugMessagePageTest, ClientText) {
    // Client id 0 shows only the name. Any other id, negative included, is prefixed as "id - ",
    // even before an empty name.
    EXPECT_EQ(Utf8(DebugMessagePage::ClientText(0, WideString(u"X"))), "X");
    EXPECT_EQ(Utf8(DebugMessagePage::ClientText(12, WideString(u"X"))), "12 - X");
    EXPECT_EQ(Utf8(DebugMessagePage::ClientText(-3, WideString(u""))), "-3 - ");
}

TEST_F(DebugMessagePageTest, NewRowsGoToTheTopOrTheBottom) {
    Add(u"one");
    Add(u"two");
    // By default each new row goes above the older ones.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"two", "one"}));
    settings.addAtEnd = true;
    // With addAtEnd the row is appended below the rows already there.
    Add(u"three");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"two", "one", "three"}));
}

TEST_F(DebugMessagePageTest, AFullListDropsTheOldestRowFirst) {
    settings.maxMessages = 5;
    for (const char16_t* t : {u"1", u"2", u"3", u"4", u"5"}) {
        Add(t);
    }
    // Rows are newest first, so the oldest ("1") is at the bottom and is removed.
    Add(u"6");  // at the top; the bottom row was the oldest
    EXPECT_EQ(Messages(), (std::vector<std::string>{"6", "5", "4", "3", "2"}));

    page.ClearList();
    settings.addAtEnd = true;
    for (const char16_t* t : {u"1", u"2", u"3", u"4", u"5", u"6"}) {
        Add(t);
    }
    // When appending, the oldest row is at the top, so "1" is dropped instead.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
}

TEST_F(DebugMessagePageTest, AMessageBelowTheFilterStillTrims) {
    settings.maxMessages = 5;
    for (int i = 0; i < 5; ++i) {
        Add(u"kept", 3);
    }
    settings.filtering = 2;
    // Room is made before the filter is checked: the list drops to 4 rows even though the level 1
    // message is not shown and false is returned.
    EXPECT_FALSE(Add(u"dropped", 1));
    EXPECT_EQ(page.RowCount(), 4);
    // With one row of room already free, nothing more is removed.
    EXPECT_FALSE(Add(u"dropped", 1));
    EXPECT_EQ(page.RowCount(), 4);
    // Level 2 meets a filter of 2 and fills the free row.
    EXPECT_TRUE(Add(u"taken", 2));
    EXPECT_EQ(page.RowCount(), 5);
}

TEST_F(DebugMessagePageTest, LoweringTheMaximumLeavesOneLessThanIt) {
    settings.maxMessages = 500;
    for (int i = 0; i < 100; ++i) {
        Add(u"m");
    }
    // Trimming to a maximum of 5 keeps 4 rows, leaving room for one more.
    page.Trim(false, 5);
    EXPECT_EQ(page.RowCount(), 4);
    // Removing more rows than exist just empties the list.
    page.Trim(false, 0);  // more to remove than there are rows
    EXPECT_EQ(page.RowCount(), 0);
}

TEST_F(DebugMessagePageTest, MessagesAreShownOnOneLine) {
    struct Case {
        std::u16string in;
        const char* shown;
    };
    const Case cases[] = {
        {u"x\r\ny\tz", "x\\ny\\tz"}, {u"a\nb", "a\\nb"},
        {u"a\rb", "a\rb"},  // a lone carriage return stays
        {u"\r\r\n\n", "\r\\n\\n"},   {u"tab\t\ttab", "tab\\t\\ttab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(DebugMessagePage::EscapeMessage(WideString(std::u16string_view(c.in)))),
                  c.shown);
    }
}

TEST_F(DebugMessagePageTest, EachShownMessageAppendsOneLineToTheOutputFile) {
    testing::TempDir dir;
    std::string path = dir.File("debug.txt");
    // Existing content stays; each shown message is appended after it.
    testing::WriteWholeFile(path, "earlier\r\n");
    settings.outputToFile = true;
    settings.outputFileName = WideString::FromUtf8(path);

    Add(u"x\r\ny\tz \"quoted\"");
    settings.filtering = 2;
    // A filtered message is not shown, so nothing is written for it.
    Add(u"below the filter", 1);
    // Non-ASCII text is written as UTF-8.
    Add(u"\u00e9t\u00e9", 3);

    std::string t = TimeText();
    // Each line is the quoted time, a semicolon, and the quoted escaped message, ending in CRLF.
    // Quotes inside the message are written as they are.
    EXPECT_EQ(testing::ReadWholeFile(path), "earlier\r\n\"" + t +
                                                "\";\"x\\ny\\tz \"quoted\"\"\r\n\"" + t +
                                                "\";\"\xC3\xA9t\xC3\xA9\"\r\n");
}

TEST_F(DebugMessagePageTest, TheOutputFileIsCreatedReadableByAll) {
    testing::TempDir dir;
    std::string path = dir.File("new.txt");
    // umask can only be read by setting it, so it is set to 0 and then put back straight after.
    mode_t mask = ::umask(0);
    ::umask(mask);
    settings.outputToFile = true;
    settings.outputFileName = WideString::FromUtf8(path);
    Add(u"m");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A new file gets 0644 with the process umask applied.
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

TEST_F(DebugMessagePageTest, AnUnwritableFileLosesTheLineButShowsTheRow) {
    testing::TempDir dir;
    settings.outputToFile = true;
    // The directory does not exist, so the file cannot be opened. The row is still added and true
    // is returned.
    settings.outputFileName = WideString::FromUtf8(dir.File("missing/dir/file.txt"));
    EXPECT_TRUE(Add(u"shown"));
    EXPECT_EQ(page.RowCount(), 1);
    // An empty file name also leaves the row shown.
    settings.outputFileName = WideString();
    EXPECT_TRUE(Add(u"shown too"));
    EXPECT_EQ(page.RowCount(), 2);
}

TEST_F(DebugMessagePageTest, NoFileWithoutOutputToFile) {
    testing::TempDir dir;
    std::string path = dir.File("never.txt");
    settings.outputFileName = WideString::FromUtf8(path);
    Add(u"m");
    // Without outputToFile, no file is created, even with a name set.
    EXPECT_EQ(testing::CountEntries(dir.Path()), 0u);
}

TEST_F(DebugMessagePageTest, ClearWithFileEmptiesRowsAndFile) {
    testing::TempDir dir;
    std::string path = dir.File("debug.txt");
    testing::WriteWholeFile(path, "old lines\r\n");
    Add(u"m");
    // Removes every row and truncates the file to empty.
    page.ClearWithFile(WideString::FromUtf8(path));
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(testing::ReadWholeFile(path), "");

    std::string absent = dir.File("absent.txt");
    // Resetting a file that does not exist creates it and returns true, so the directory now holds
    // two entries.
    EXPECT_TRUE(DebugOutputFile::Reset(WideString::FromUtf8(absent)));
    EXPECT_EQ(testing::CountEntries(dir.Path()), 2u);
    // A path under a missing directory is accepted without effect on the rows.
    page.ClearWithFile(WideString::FromUtf8(dir.File("no/such/dir")));  // ignored
}

TEST_F(DebugMessagePageTest, ACutNotificationIsNotShownButStillTrims) {
    settings.maxMessages = 2;
    Add(u"a");
    Add(u"b");
    // The cut packet holds a slice of this packet's wire bytes with its start and last three bytes
    // missing, so decoding does not complete.
    Packet whole = Notification(u"broker", 0, 0, u"a long message text");
    Packet cut(DebugMessagePage::kNotificationType);
    testing::Bytes bytes = testing::WireBytes(whole);
    cut.Write(bytes.data() + 20, static_cast<std::uint32_t>(bytes.size() - 20 - 3));
    EXPECT_FALSE(page.AddMessage(cut, settings));
    // The rows were b above a. Trimming to make room removes a, and the cut message adds no row.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"b"}));
}

TEST_F(DebugMessagePageTest, DecodeReadsTheFourFields) {
    Packet packet = Notification(u"svc", -5, 4, u"text");
    DebugMessagePage::Message m =
        DebugMessagePage::DecodeMessage(packet, DateTime::FromDayCount(367.0));
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(Utf8(m.clientName), "svc");
    EXPECT_EQ(m.clientId, -5);
    EXPECT_EQ(m.level, 4u);
    EXPECT_EQ(Utf8(m.text), "text");
    EXPECT_EQ(m.arrival.DayCount(), 367.0);
}

TEST_F(DebugMessagePageTest, QueuedMessagesAreDrainedInOrderOfArrival) {
    settings.addAtEnd = true;
    Packet first = Notification(u"a", 0, 0, u"first");
    Packet second = Notification(u"b", 0, 0, u"second");
    // Returns true only when the queue was empty, so one drain request covers a burst.
    EXPECT_TRUE(page.QueueMessage(first));  // the queue was empty: ask for a drain
    EXPECT_FALSE(page.QueueMessage(second));
    // Queueing only stores the packets; rows appear on a drain.
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(page.DrainQueued(settings), 2);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(testing::CellText(page, 0, 1), TimeText());
    // The queue is empty after a drain, so the next queued packet asks for a drain again.
    EXPECT_EQ(page.DrainQueued(settings), 0);
    EXPECT_TRUE(page.QueueMessage(first));
}

TEST_F(DebugMessagePageTest, AnUndrainedQueueKeepsTheNewestMessages) {
    settings.addAtEnd = true;
    settings.maxMessages = 3;
    // Queues two more than the queue holds, numbering the messages 0 to kMaxQueuedMessages+1.
    for (std::size_t i = 0; i < DebugMessagePage::kMaxQueuedMessages + 2; ++i) {
        Packet packet = Notification(u"n", 0, 0, WideString::Formatted(L"%zu", i).Text());
        page.QueueMessage(packet);
    }
    // The two oldest were dropped from the queue.
    EXPECT_EQ(page.DrainQueued(settings), static_cast<int>(DebugMessagePage::kMaxQueuedMessages));
    std::size_t last = DebugMessagePage::kMaxQueuedMessages + 1;
    // A maximum of 3 keeps the last three drained rows, the three highest numbers.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{std::to_string(last - 2), std::to_string(last - 1),
                                        std::to_string(last)}));
}

TEST_F(DebugMessagePageTest, QueuedMessagesAreCountedByLevelAsSentEvenWhenDropped) {
    // Levels 5 and 99 share the last of the kLevels+1 slots, so counts come out 1, 0, 0, 2, 1, 2.
    // The cut packet adds to no slot.
    const std::uint32_t levels[] = {0, 3, 3, 4, 5, 99};
    for (std::uint32_t level : levels) {
        Packet packet = Notification(u"n", 0, level, u"m");
        page.QueueMessage(packet);
    }
    Packet whole = Notification(u"broker", 0, 2, u"a long message text");
    Packet cut(DebugMessagePage::kNotificationType);
    testing::Bytes bytes = testing::WireBytes(whole);
    cut.Write(bytes.data() + 20, static_cast<std::uint32_t>(bytes.size() - 20 - 3));
    page.QueueMessage(cut);
    // Counted on arrival: neither the level filter nor a discard takes a count back.
    settings.filtering = 4;
    page.DrainQueued(settings);
    page.DiscardQueued();
    using Counts = std::array<std::uint64_t, DebugMessagePage::kLevels + 1>;
    EXPECT_EQ(page.QueuedByLevel(), (Counts{1, 0, 0, 2, 1, 2}));
    for (std::size_t i = 0; i < DebugMessagePage::kMaxQueuedMessages + 5; ++i) {
        Packet packet = Notification(u"n", 0, 1, u"m");
        page.QueueMessage(packet);
    }
    // Counting happens on arrival, so messages the full queue drops are still counted.
    EXPECT_EQ(page.QueuedByLevel()[1], DebugMessagePage::kMaxQueuedMessages + 5);
}

TEST_F(DebugMessagePageTest, QueueingFromAnotherThreadLosesNothing) {
    // The maximum is above the message count, so trimming removes nothing.
    settings.maxMessages = 5000;
    constexpr int kMessages = 2000;
    // Queues from a second thread while the main thread drains, so queue and drain run at the same
    // time.
    std::thread eventThread([this] {
        for (int i = 0; i < kMessages; ++i) {
            Packet packet = Notification(u"n", 0, 0, u"m");
            page.QueueMessage(packet);
        }
    });
    int drained = 0;
    // Drains until every message has arrived, yielding so the other thread can run.
    while (drained < kMessages) {
        drained += page.DrainQueued(settings);
        std::this_thread::yield();
    }
    eventThread.join();
    EXPECT_EQ(drained, kMessages);
    EXPECT_EQ(page.RowCount(), kMessages);
}

// A drained batch lands as if each message were added alone, but in one removal and one
// insertion; a stream that must see every row gets them all, in steps.
struct BatchCase {
    // Used as the test's name.
    const char* name;
    bool addAtEnd;
    // Zero and negative values are covered by their own cases.
    int maxMessages;
    // Messages below this level are not shown.
    std::uint32_t filtering;
    // Messages, numbered from 0, added before the tested batch with a maximum of 1000.
    int rowsBefore;
    int messages;
    // Set through SetReportEveryRow on the batched page.
    bool reportEveryRow;
    int from = 1000;  // the first message's number; 1004 is cut short
};

// Lets gtest print a case by its name.
void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.name;
}

// Counts the observer calls on one page. It records the sequence number of each inserted row at
// the moment of insertion.
class BatchRecorder : public ListPageObserver {
  public:
    explicit BatchRecorder(const DebugMessagePage& page) : page_(page) {}
    void RowsInserted(int first, int count) override {
        ++insertions;
        for (int row = first; row < first + count; ++row) {
            // Read during the call, because a later trim in the same batch may remove the row.
            inserted.push_back(page_.RowMessage(row)->sequence);
        }
    }
    void RowsRemoved(int, int) override { ++removals; }
    void RowShown(int row) override { shown = row; }
    void RowsReset() override { ++resets; }

    int insertions = 0;
    int removals = 0;
    int resets = 0;
    std::optional<int> shown;
    std::vector<std::uint64_t> inserted;

  private:
    const DebugMessagePage& page_;
};

class DebugBatchTest : public DebugMessagePageTest,
                       public ::testing::WithParamInterface<BatchCase> {
  protected:
    // Levels 0-5 in turn, every seventh message cut short.
    static std::deque<DebugMessagePage::Message> Batch(int count, int from) {
        // Messages are numbered from `from`. For example 1004 has level 1004 % 6 = 2 and is cut,
        // since 1004 % 7 == 3.
        std::deque<DebugMessagePage::Message> batch;
        for (int i = 0; i < count; ++i) {
            DebugMessagePage::Message message;
            message.clientName = WideString(u"c");
            message.clientId = from + i;
            message.level = static_cast<std::uint32_t>((from + i) % 6);
            // The CRLF in each text checks that escaping matches between both paths.
            message.text = WideString::Formatted(L"m%d\r\nx", from + i);
            // One second per message number, so each row's time text differs.
            message.arrival = DateTime::FromUnixSeconds(kArrivalMicros / 1000000 + from + i);
            message.complete = (from + i) % 7 != 3;
            batch.push_back(message);
        }
        return batch;
    }

    // Each row's cells plus its image and sequence number, so both pages can be compared whole.
    static std::vector<std::vector<std::string>> Rows(const DebugMessagePage& page) {
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < page.RowCount(); ++row) {
            auto cells = testing::CellTexts(page, row);
            cells.push_back(std::to_string(page.RowImage(row)));
            cells.push_back(std::to_string(page.RowMessage(row)->sequence));
            rows.push_back(std::move(cells));
        }
        return rows;
    }
};

TEST_P(DebugBatchTest, LandsAsMessageByMessageWouldInOneStep) {
    const BatchCase& c = GetParam();
    testing::TempDir dir;
    settings.addAtEnd = c.addAtEnd;
    settings.maxMessages = 1000;
    settings.outputToFile = true;
    DebugMessagePage alone;
    DebugMessagePage batched;
    // Both pages get the same earlier rows, each writing its own file, and row 0 selected.
    for (DebugMessagePage* page : {&alone, &batched}) {
        page->SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
        settings.outputFileName = WideString::FromUtf8(dir.File(page == &alone ? "a" : "b"));
        for (auto& message : Batch(c.rowsBefore, 0)) {
            page->AddMessage(message, settings);
        }
        page->SelectAndShow(0);
    }
    // Maximum and filter change only now, so the earlier rows were added with a maximum of 1000
    // and no filter.
    settings.maxMessages = c.maxMessages;
    settings.filtering = c.filtering;

    // The reference page adds the batch one message at a time and counts how many became rows.
    settings.outputFileName = WideString::FromUtf8(dir.File("a"));
    int added = 0;
    for (auto& message : Batch(c.messages, c.from)) {
        added += alone.AddMessage(message, settings) ? 1 : 0;
    }

    BatchRecorder recorder(batched);
    batched.SetObserver(&recorder);
    batched.SetReportEveryRow(c.reportEveryRow);
    settings.outputFileName = WideString::FromUtf8(dir.File("b"));
    auto batch = Batch(c.messages, c.from);
    // AddMessages must report the same number of rows added.
    EXPECT_EQ(batched.AddMessages(batch, settings), added);

    EXPECT_EQ(Rows(batched), Rows(alone));
    EXPECT_EQ(batched.ReceivedByLevel(), alone.ReceivedByLevel());
    EXPECT_EQ(batched.LastSequence(), alone.LastSequence());
    EXPECT_EQ(batched.SelectedRow(), alone.SelectedRow());
    EXPECT_EQ(testing::ReadWholeFile(dir.File("b")), testing::ReadWholeFile(dir.File("a")));
    EXPECT_EQ(recorder.resets, 0);
    if (added > 0) {
        // The last row taken is shown: the bottom row when appending, the top row otherwise.
        EXPECT_EQ(recorder.shown, c.addAtEnd ? batched.RowCount() - 1 : 0);
    }
    if (c.reportEveryRow) {
        // Every message taken was a row at some point, whatever the list kept.
        std::vector<std::uint64_t> taken(static_cast<std::size_t>(added));
        // The taken messages have consecutive sequence numbers ending at LastSequence. For
        // example, 3 taken with LastSequence 10 gives 8, 9, 10.
        std::iota(taken.begin(), taken.end(), alone.LastSequence() - added + 1);
        std::sort(recorder.inserted.begin(), recorder.inserted.end());
        EXPECT_EQ(recorder.inserted, taken);
    } else {
        // Without per-row reporting, the whole batch is at most one removal and one insertion.
        EXPECT_LE(recorder.insertions, 1);
        EXPECT_LE(recorder.removals, 1);
    }
    batched.SetObserver(nullptr);
}

const BatchCase kBatchCases[] = {
    {"TopWithRoomForAll", false, 250, 0, 5, 20, false},
    {"BottomWithRoomForAll", true, 250, 0, 5, 20, false},
    {"TopBurstPastTheMaximum", false, 10, 0, 30, 400, false},
    {"BottomBurstPastTheMaximum", true, 10, 0, 30, 400, false},
    {"FilteredBurst", true, 7, 4, 3, 100, false},
    {"EverythingBelowTheFilterStillTrims", false, 5, 9, 12, 4, false},
    {"MaximumOne", true, 1, 0, 3, 9, false},
    {"MaximumZero", false, 0, 0, 3, 9, false},
    {"MaximumNegative", true, -4, 0, 3, 9, false},
    {"EmptyBatch", true, 3, 0, 6, 0, false},
    {"ACutMessageAloneStillTrims", true, 5, 0, 12, 1, false, 1004},
    {"StreamTopBurst", false, 10, 1, 30, 400, true},
    {"StreamBottomBurst", true, 10, 0, 30, 400, true},
    {"StreamMaximumZero", true, 0, 0, 2, 20, true},
};

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, DebugBatchTest, ::testing::ValuesIn(kBatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DebugFindTest : public DebugMessagePageTest {
  protected:
    void SetUp() override {
        DebugMessagePageTest::SetUp();
        // Appends, so rows 0 to 3 are alpha, "an error here", beta, "another error".
        settings.addAtEnd = true;
        for (const char16_t* t : {u"alpha", u"an error here", u"beta", u"another error"}) {
            Add(t);
        }
    }
};

TEST_F(DebugFindTest, CaseIsIgnoredUnlessMatchCase) {
    // Without match case, ERROR finds row 1. The found row is selected and focused.
    EXPECT_EQ(page.FindNext(WideString(u"ERROR"), true, false), 1);
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_EQ(page.FocusedRow(), 1);
    page.ClearSelection();
    // Searching starts after the current selection; with none, it starts from the top.
    EXPECT_EQ(page.FindNext(WideString(u"ERROR"), true, true), std::nullopt);
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, true), 1);
    // The text of the last search is kept.
    EXPECT_EQ(Utf8(page.LastSearchText()), "error");
}

TEST_F(DebugFindTest, SearchGoesOnFromTheSelectionWithoutWrapping) {
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, false), 1);
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, false), 3);
    // Nothing below row 3 matches, and the search does not wrap.
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, false), std::nullopt);
    EXPECT_EQ(page.SelectedRow(), 3);  // the selection stays
    // Searching up from row 3 finds row 1.
    EXPECT_EQ(page.FindNext(WideString(u"error"), false, false), 1);
    EXPECT_EQ(page.FindNext(WideString(u"error"), false, false), std::nullopt);
}

TEST_F(DebugFindTest, SearchingUpWithoutSelectionFindsNothing) {
    // Without a selection, an upward search finds nothing.
    EXPECT_EQ(page.FindNext(WideString(u"alpha"), false, false), std::nullopt);
    // Empty search text matches nothing.
    EXPECT_EQ(page.FindNext(WideString(u""), true, false), std::nullopt);
}

TEST_F(DebugMessagePageTest, CopyRestoresLineBreaksAndTabs) {
    // Nothing is selected, so there is nothing to copy.
    EXPECT_EQ(page.CopyText(), std::nullopt);
    Add(u"x\r\ny\tz");
    page.SetRowSelected(0, true);
    // The copy starts with a header giving the time, then the text as sent, with CRLF and tab back
    // in place.
    EXPECT_EQ(page.CopyText(),
              "Time of messages was " + TimeText() + ".  Content follows:\r\nx\r\ny\tz");
}

}  // namespace
}  // namespace farweave
