#include "pages/DebugMessagePage.h"
#include "pages/DebugOutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "PageTestSupport.h"
#include "pages/ListPageObserver.h"
#include "transport/FieldCodecs.h"
#include "unit/app/TempDir.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

using testing::Utf8;

// 2024-03-01 12:34:56 UTC
constexpr std::int64_t kArrivalMicros = 1709296496LL * 1000000;

Packet Notification(const std::u16string& name, std::int32_t clientId, std::uint32_t level,
                    const std::u16string& text) {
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
        SetUtcClock([] { return kArrivalMicros; });
        page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    }
    void TearDown() override { SetUtcClock({}); }

    bool Add(const std::u16string& text, std::uint32_t level = 0, std::int32_t clientId = 0,
             const std::u16string& name = u"broker") {
        Packet packet = Notification(name, clientId, level, text);
        return page.AddMessage(packet, settings);
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (int row = 0; row < page.RowCount(); ++row) {
            texts.push_back(page.RowText(row, 2));
        }
        return texts;
    }

    std::string TimeText() const {
        return Utf8(DateTime::FromUnixSeconds(kArrivalMicros / 1000000).FormatDateTime(true));
    }

    DebugMessagePage page;
    DebugMessagePage::Settings settings;
};

TEST_F(DebugMessagePageTest, ARowHoldsClientArrivalTimeMessageAndLevelImage) {
    EXPECT_TRUE(Add(u"started", 2, 12, u"X"));
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(page.RowCells(0), (std::vector<std::string>{"12 - X", TimeText(), "started"}));
    EXPECT_EQ(page.RowImage(0), 2);

    EXPECT_TRUE(Add(u"odd level", 7));
    EXPECT_EQ(page.RowImage(0), ListPage::kNoImage);
}

// The console's stream reads each message the moment its row is inserted, before the cells
// are filled, and wants it as sent: the level beyond the images, the text with its line breaks.
TEST_F(DebugMessagePageTest, ARowKeepsItsMessageAsSentFromItsInsertionOn) {
    struct Reader : ListPageObserver {
        const DebugMessagePage* page = nullptr;
        std::vector<DebugMessagePage::Message> seen;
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
    EXPECT_EQ(page.RowMessage(2), nullptr);
}

TEST_F(DebugMessagePageTest, ClientText) {
    EXPECT_EQ(Utf8(DebugMessagePage::ClientText(0, WideString(u"X"))), "X");
    EXPECT_EQ(Utf8(DebugMessagePage::ClientText(12, WideString(u"X"))), "12 - X");
    EXPECT_EQ(Utf8(DebugMessagePage::ClientText(-3, WideString(u""))), "-3 - ");
}

TEST_F(DebugMessagePageTest, NewRowsGoToTheTopOrTheBottom) {
    Add(u"one");
    Add(u"two");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"two", "one"}));
    settings.addAtEnd = true;
    Add(u"three");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"two", "one", "three"}));
}

TEST_F(DebugMessagePageTest, AFullListDropsTheOldestRowFirst) {
    settings.maxMessages = 5;
    for (const char16_t* t : {u"1", u"2", u"3", u"4", u"5"}) {
        Add(t);
    }
    Add(u"6");  // at the top; the bottom row was the oldest
    EXPECT_EQ(Messages(), (std::vector<std::string>{"6", "5", "4", "3", "2"}));

    page.ClearList();
    settings.addAtEnd = true;
    for (const char16_t* t : {u"1", u"2", u"3", u"4", u"5", u"6"}) {
        Add(t);
    }
    EXPECT_EQ(Messages(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
}

TEST_F(DebugMessagePageTest, AMessageBelowTheFilterStillTrims) {
    settings.maxMessages = 5;
    for (int i = 0; i < 5; ++i) {
        Add(u"kept", 3);
    }
    settings.filtering = 2;
    EXPECT_FALSE(Add(u"dropped", 1));
    EXPECT_EQ(page.RowCount(), 4);
    EXPECT_FALSE(Add(u"dropped", 1));
    EXPECT_EQ(page.RowCount(), 4);
    EXPECT_TRUE(Add(u"taken", 2));
    EXPECT_EQ(page.RowCount(), 5);
}

TEST_F(DebugMessagePageTest, LoweringTheMaximumLeavesOneLessThanIt) {
    settings.maxMessages = 500;
    for (int i = 0; i < 100; ++i) {
        Add(u"m");
    }
    page.Trim(false, 5);
    EXPECT_EQ(page.RowCount(), 4);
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
    testing::WriteWholeFile(path, "earlier\r\n");
    settings.outputToFile = true;
    settings.outputFileName = WideString::FromUtf8(path);

    Add(u"x\r\ny\tz \"quoted\"");
    settings.filtering = 2;
    Add(u"below the filter", 1);
    Add(u"\u00e9t\u00e9", 3);

    std::string t = TimeText();
    EXPECT_EQ(testing::ReadWholeFile(path), "earlier\r\n\"" + t +
                                                "\";\"x\\ny\\tz \"quoted\"\"\r\n\"" + t +
                                                "\";\"\xC3\xA9t\xC3\xA9\"\r\n");
}

TEST_F(DebugMessagePageTest, TheOutputFileIsCreatedReadableByAll) {
    testing::TempDir dir;
    std::string path = dir.File("new.txt");
    mode_t mask = ::umask(0);
    ::umask(mask);
    settings.outputToFile = true;
    settings.outputFileName = WideString::FromUtf8(path);
    Add(u"m");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

TEST_F(DebugMessagePageTest, AnUnwritableFileLosesTheLineButShowsTheRow) {
    testing::TempDir dir;
    settings.outputToFile = true;
    settings.outputFileName = WideString::FromUtf8(dir.File("missing/dir/file.txt"));
    EXPECT_TRUE(Add(u"shown"));
    EXPECT_EQ(page.RowCount(), 1);
    settings.outputFileName = WideString();
    EXPECT_TRUE(Add(u"shown too"));
    EXPECT_EQ(page.RowCount(), 2);
}

TEST_F(DebugMessagePageTest, NoFileWithoutOutputToFile) {
    testing::TempDir dir;
    std::string path = dir.File("never.txt");
    settings.outputFileName = WideString::FromUtf8(path);
    Add(u"m");
    EXPECT_EQ(testing::CountEntries(dir.Path()), 0u);
}

TEST_F(DebugMessagePageTest, ClearWithFileEmptiesRowsAndFile) {
    testing::TempDir dir;
    std::string path = dir.File("debug.txt");
    testing::WriteWholeFile(path, "old lines\r\n");
    Add(u"m");
    page.ClearWithFile(WideString::FromUtf8(path));
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(testing::ReadWholeFile(path), "");

    std::string absent = dir.File("absent.txt");
    EXPECT_TRUE(DebugOutputFile::Reset(WideString::FromUtf8(absent)));
    EXPECT_EQ(testing::CountEntries(dir.Path()), 2u);
    page.ClearWithFile(WideString::FromUtf8(dir.File("no/such/dir")));  // ignored
}

TEST_F(DebugMessagePageTest, ACutNotificationIsNotShownButStillTrims) {
    settings.maxMessages = 2;
    Add(u"a");
    Add(u"b");
    Packet whole = Notification(u"broker", 0, 0, u"a long message text");
    Packet cut(DebugMessagePage::kNotificationType);
    testing::Bytes bytes = testing::WireBytes(whole);
    cut.Write(bytes.data() + 20, static_cast<std::uint32_t>(bytes.size() - 20 - 3));
    EXPECT_FALSE(page.AddMessage(cut, settings));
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
    EXPECT_TRUE(page.QueueMessage(first));  // the queue was empty: ask for a drain
    EXPECT_FALSE(page.QueueMessage(second));
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(page.DrainQueued(settings), 2);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(page.RowText(0, 1), TimeText());
    EXPECT_EQ(page.DrainQueued(settings), 0);
    EXPECT_TRUE(page.QueueMessage(first));
}

TEST_F(DebugMessagePageTest, AnUndrainedQueueKeepsTheNewestMessages) {
    settings.addAtEnd = true;
    settings.maxMessages = 3;
    for (std::size_t i = 0; i < DebugMessagePage::kMaxQueuedMessages + 2; ++i) {
        Packet packet = Notification(u"n", 0, 0, WideString::Formatted(L"%zu", i).Text());
        page.QueueMessage(packet);
    }
    EXPECT_EQ(page.DrainQueued(settings), static_cast<int>(DebugMessagePage::kMaxQueuedMessages));
    std::size_t last = DebugMessagePage::kMaxQueuedMessages + 1;
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{std::to_string(last - 2), std::to_string(last - 1),
                                        std::to_string(last)}));
}

TEST_F(DebugMessagePageTest, QueuedMessagesAreCountedByLevelAsSentEvenWhenDropped) {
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
    EXPECT_EQ(page.QueuedByLevel()[1], DebugMessagePage::kMaxQueuedMessages + 5);
}

TEST_F(DebugMessagePageTest, QueueingFromAnotherThreadLosesNothing) {
    settings.maxMessages = 5000;
    constexpr int kMessages = 2000;
    std::thread eventThread([this] {
        for (int i = 0; i < kMessages; ++i) {
            Packet packet = Notification(u"n", 0, 0, u"m");
            page.QueueMessage(packet);
        }
    });
    int drained = 0;
    while (drained < kMessages) {
        drained += page.DrainQueued(settings);
        std::this_thread::yield();
    }
    eventThread.join();
    EXPECT_EQ(drained, kMessages);
    EXPECT_EQ(page.RowCount(), kMessages);
}

class DebugFindTest : public DebugMessagePageTest {
  protected:
    void SetUp() override {
        DebugMessagePageTest::SetUp();
        settings.addAtEnd = true;
        for (const char16_t* t : {u"alpha", u"an error here", u"beta", u"another error"}) {
            Add(t);
        }
    }
};

TEST_F(DebugFindTest, CaseIsIgnoredUnlessMatchCase) {
    EXPECT_EQ(page.FindNext(WideString(u"ERROR"), true, false), 1);
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_EQ(page.FocusedRow(), 1);
    page.ClearSelection();
    EXPECT_EQ(page.FindNext(WideString(u"ERROR"), true, true), std::nullopt);
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, true), 1);
    EXPECT_EQ(Utf8(page.LastSearchText()), "error");
}

TEST_F(DebugFindTest, SearchGoesOnFromTheSelectionWithoutWrapping) {
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, false), 1);
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, false), 3);
    EXPECT_EQ(page.FindNext(WideString(u"error"), true, false), std::nullopt);
    EXPECT_EQ(page.SelectedRow(), 3);  // the selection stays
    EXPECT_EQ(page.FindNext(WideString(u"error"), false, false), 1);
    EXPECT_EQ(page.FindNext(WideString(u"error"), false, false), std::nullopt);
}

TEST_F(DebugFindTest, SearchingUpWithoutSelectionFindsNothing) {
    EXPECT_EQ(page.FindNext(WideString(u"alpha"), false, false), std::nullopt);
    EXPECT_EQ(page.FindNext(WideString(u""), true, false), std::nullopt);
}

TEST_F(DebugMessagePageTest, CopyRestoresLineBreaksAndTabs) {
    EXPECT_EQ(page.CopyText(), std::nullopt);
    Add(u"x\r\ny\tz");
    page.SetRowSelected(0, true);
    EXPECT_EQ(page.CopyText(),
              "Time of messages was " + TimeText() + ".  Content follows:\r\nx\r\ny\tz");
}

}  // namespace
}  // namespace farweave
