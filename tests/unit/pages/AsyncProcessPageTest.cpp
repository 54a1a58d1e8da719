/*
 * Checks AsyncProcessPage against an in-memory broker, covering the bytes each refresh sends, the
 * cells it shows, hidden states, failed or short replies, stopping and selection. A refresh asks
 * for the ID list, then asks about each listed process in turn. AsyncBroker plugs into FakeChannel
 * as its responder, answers from a map of Process values and logs every (subType, id) it is asked,
 * so tests can count the requests made for one process. The fixture sets up the columns, attaches
 * the broker, and reads row IDs back from column 0.
 */
#include "pages/AsyncProcessPage.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "support/PresentedText.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

using testing::Bytes;
using testing::ExpectedPacket;
using testing::FakeChannel;
using testing::Le32;
using testing::Utf8;
using testing::WireBytes;
using Strings = std::vector<std::string>;

// Passed to every Refresh; only the ID-list request is addressed to it, while the per-process and
// stop requests go to 0.
constexpr std::int32_t kAsyncMonitorId = 23;

// Default reply values for one process; start and end are day counts that DateTime::FromDayCount
// turns into the sent times, so TimeText of the same numbers gives the expected cells.
struct Process {
    std::int32_t state = AsyncProcessPage::kRunning;
    std::u16string object = u"Orders";
    std::u16string operation = u"Import";
    double start = 45000.5;
    double end = 45000.75;
    std::u16string returnValue = u"<ok/>";
    std::u16string message = u"done";
};

// A broker that knows some processes; requests whose subType is in failing are refused.
struct AsyncBroker {
    std::u16string list;
    std::map<std::int32_t, Process> processes;
    std::set<std::uint16_t> failing;
    // Returned to every stop request; StopSelected succeeds on 1 and fails on 0 in the tests
    // below.
    std::int32_t stopResult = 1;
    // Every request in arrival order as (subType, id); the ID-list request carries no ID and is
    // logged with 0. Entries are added before the failing check, so refused requests are logged
    // too.
    std::vector<std::pair<std::uint16_t, std::int32_t>> asked;

    void Attach(FakeChannel& channel) {
        channel.responder = [this](const Packet& request) -> std::optional<Packet> {
            Packet copy = request;
            copy.BeginRead();
            std::uint16_t subType = copy.SubType();
            // Only the ID-list request has an empty body; every other request starts with the
            // process ID as an int32.
            std::int32_t id = subType == AsyncProcessPage::kIdListSubType ? 0 : ReadInt32(copy);
            asked.emplace_back(subType, id);
            if (failing.count(subType)) {
                return testing::RawReply(3, {});
            }
            if (subType == AsyncProcessPage::kIdListSubType) {
                return testing::StringReply(11, WideString(std::u16string_view(list)));
            }
            if (subType == AsyncProcessPage::kStopSubType) {
                return testing::Int32Reply(11, stopResult);
            }
            auto it = processes.find(id);
            // An unknown ID gets no reply at all (nullopt), unlike a refused subtype, which gets
            // an empty reply.
            if (it == processes.end()) {
                return std::nullopt;
            }
            const Process& p = it->second;
            auto text = [](const std::u16string& s) {
                return testing::StringReply(11, WideString(std::u16string_view(s)));
            };
            // Time replies carry a DateTime written with WriteToPacket from the day count.
            auto time = [](double days) {
                Packet reply(0, 11);
                WriteToPacket(reply, DateTime::FromDayCount(days));
                return reply;
            };
            switch (subType) {
                case AsyncProcessPage::kStateSubType:
                    return testing::Int32Reply(11, p.state);
                case AsyncProcessPage::kObjectSubType:
                    return text(p.object);
                case AsyncProcessPage::kOperationSubType:
                    return text(p.operation);
                case AsyncProcessPage::kStartTimeSubType:
                    return time(p.start);
                case AsyncProcessPage::kEndTimeSubType:
                    return time(p.end);
                case AsyncProcessPage::kReturnValueSubType:
                    return text(p.returnValue);
                case AsyncProcessPage::kMessageSubType:
                    return text(p.message);
                default:
                    return std::nullopt;
            }
        };
    }
};

class AsyncProcessPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Columns must exist before Refresh fills cells; every width slot gets the same value,
        // since these tests read cell text, not widths.
        page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
        // The responder captures this broker, so later changes to list, processes, failing or
        // stopResult apply to the next request without attaching again.
        broker.Attach(channel);
    }

    Strings Ids() const {
        Strings ids;
        for (int row = 0; row < page.RowCount(); ++row) {
            ids.push_back(testing::CellText(page, row, 0));
        }
        return ids;
    }

    AsyncProcessPage page;
    FakeChannel channel;
    AsyncBroker broker;
};

// Builds the expected time cell from the same day count the broker sends, as UTF-8 like the other
// cell texts.
std::string TimeText(double days) {
    return Utf8(DateTime::FromDayCount(days).FormatDateTime(true));
}

// One listed process costs eight requests. The ID list goes to the monitor ID with an empty body.
// Seven more go to 0 for process 12, each body starting with the ID as a little-endian int32, and
// two of them followed by a zero int32.
TEST_F(AsyncProcessPageTest, RequestsAreByteExactAndInColumnOrder) {
    broker.list = u"12;";
    broker.processes[12] = Process();
    ASSERT_TRUE(page.Refresh(channel, kAsyncMonitorId));
    ASSERT_EQ(channel.sent.size(), 8u);
    EXPECT_EQ(WireBytes(channel.sent[0]), ExpectedPacket(kAsyncMonitorId, 7, 144, {}));

    Bytes idOnly;
    Le32(idOnly, 12);
    Bytes idAndZero = idOnly;
    Le32(idAndZero, 0);
    // Expected subType and body of requests 1 to 7, in the order they must be sent.
    const std::pair<std::uint16_t, Bytes> expected[] = {
        {137, idAndZero}, {135, idOnly},    {136, idOnly}, {141, idOnly},
        {142, idOnly},    {139, idAndZero}, {140, idOnly},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(WireBytes(channel.sent[i + 1]),
                  ExpectedPacket(0, 7, expected[i].first, expected[i].second))
            << "request " << i + 1;
    }
}

// The return value and message carry CR, LF and tab, which the row shows removed: "two\r\nlines"
// becomes "twolines". The default state kRunning shows as "Running".
TEST_F(AsyncProcessPageTest, ARowHoldsEveryField) {
    broker.list = u"12;";
    Process p;
    p.returnValue = u"<a>\r\n\t<b/>\n</a>";
    p.message = u"two\r\nlines";
    broker.processes[12] = p;
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(testing::CellTexts(page, 0),
              (Strings{"12", "Orders", "Import", "Running", TimeText(45000.5), TimeText(45000.75),
                       "<a><b/></a>", "twolines"}));
}

TEST_F(AsyncProcessPageTest, TheListGivesOneProcessPerSemicolonEndedId) {
    broker.list = u"12;15;";
    broker.processes[12] = Process();
    broker.processes[15] = Process();
    EXPECT_TRUE(page.Refresh(channel, kAsyncMonitorId));
    EXPECT_EQ(Ids(), (Strings{"12", "15"}));

    // Without a closing semicolon the text holds no complete ID, so nothing is listed, yet the
    // refresh still succeeds with zero rows.
    broker.list = u"12";
    EXPECT_TRUE(page.Refresh(channel, kAsyncMonitorId));
    EXPECT_EQ(page.RowCount(), 0);
}

TEST_F(AsyncProcessPageTest, DisplayFlagsHideTheirStatesOnly) {
    broker.list = u"1;2;3;4;5;6;";
    // States 0, 1, 2, 3, 4 and 7 go to processes 1 to 6; toggling waiting hides only process 2, so
    // state 1 is the one that flag covers.
    const std::int32_t states[] = {0, 1, 2, 3, 4, 7};
    for (std::int32_t i = 0; i < 6; ++i) {
        Process p;
        p.state = states[i];
        broker.processes[i + 1] = p;
    }
    page.ToggleWaiting();
    EXPECT_FALSE(page.ShowsWaiting());
    EXPECT_TRUE(page.Refresh(channel, kAsyncMonitorId));  // a hidden process counts as handled
    EXPECT_EQ(Ids(), (Strings{"1", "3", "4", "5", "6"}));
    // State 0 shows as "Undefined" and has no flag, so it stays listed even with all four flags
    // off below.
    EXPECT_EQ(testing::CellText(page, 0, 3), "Undefined");
    EXPECT_EQ(testing::CellText(page, 4, 3), "");  // state 7 has no word and no flag

    // A hidden process costs only its state request.
    std::size_t forProcess2 = 0;
    // Counts every logged request for process 2; the ID-list entry has id 0, so it is not counted.
    for (const auto& [subType, id] : broker.asked) {
        forProcess2 += id == 2 ? 1 : 0;
    }
    EXPECT_EQ(forProcess2, 1u);

    // With running, complete and error also off, only states 0 and 7 remain: processes 1 and 6.
    page.ToggleRunning();
    page.ToggleComplete();
    page.ToggleError();
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(Ids(), (Strings{"1", "6"}));
    page.ToggleWaiting();
    page.Refresh(channel, kAsyncMonitorId);
    // A process shown again joins the end, as any newcomer does.
    EXPECT_EQ(Ids(), (Strings{"1", "6", "2"}));
}

// An unreadable state is matched against no flag. With all four flags off the process is still
// listed, its state cell empty and its other fields fetched.
TEST_F(AsyncProcessPageTest, AFailedStateRequestListsTheProcessWhateverTheFlags) {
    broker.list = u"9;";
    broker.processes[9] = Process();
    broker.failing.insert(AsyncProcessPage::kStateSubType);
    page.ToggleWaiting();
    page.ToggleRunning();
    page.ToggleComplete();
    page.ToggleError();
    page.Refresh(channel, kAsyncMonitorId);
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(testing::CellText(page, 0, 3), "");
    EXPECT_EQ(testing::CellText(page, 0, 1), "Orders");
}

TEST_F(AsyncProcessPageTest, AFailedRequestEmptiesOnlyItsCell) {
    broker.list = u"9;";
    broker.processes[9] = Process();
    // Three requests are refused, spread over text and time columns; each leaves only its own cell
    // empty while the rest of the row fills.
    for (std::uint16_t subType :
         {AsyncProcessPage::kOperationSubType, AsyncProcessPage::kEndTimeSubType,
          AsyncProcessPage::kMessageSubType}) {
        broker.failing.insert(subType);
    }
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(testing::CellTexts(page, 0),
              (Strings{"9", "Orders", "", "Running", TimeText(45000.5), "", "<ok/>", ""}));
}

TEST_F(AsyncProcessPageTest, ShortRepliesLeaveTheirCellsEmpty) {
    broker.list = u"9;";
    // broker.processes holds no process 9, so the broker has nothing to give past these queued
    // replies. Every cell except the ID is expected empty, and the refresh still succeeds because
    // the list was read.
    channel.replies.push_back(testing::StringReply(11, WideString(u"9;")));
    channel.replies.push_back(testing::RawReply(11, {2, 0}));              // state cut short
    channel.replies.push_back(testing::RawReply(11, {1, 0xFF, 9, 0, 0}));  // cut length
    channel.replies.push_back(testing::RawReply(11, {1, 3, 'a', 0}));      // cut characters
    channel.replies.push_back(testing::RawReply(11, {1, 0, 0}));           // cut time
    EXPECT_TRUE(page.Refresh(channel, kAsyncMonitorId));
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(testing::CellTexts(page, 0), (Strings{"9", "", "", "", "", "", "", ""}));
}

TEST_F(AsyncProcessPageTest, IdTextIsShownAsSentAndReadAsANumber) {
    // The ID cell keeps the list text "0042", while requests use the parsed value 42; asked[0] is
    // the list request and asked[1] the first request for the process.
    broker.list = u"0042;";
    broker.processes[42] = Process();
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(Ids(), (Strings{"0042"}));
    EXPECT_EQ(broker.asked[1].second, 42);
}

TEST_F(AsyncProcessPageTest, ParseProcessIdReadsLikeTheCLibrary) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::u16string text;
        std::int32_t value;
    };
    // Leading whitespace is skipped and one sign is allowed. Digits are read up to the first
    // non-digit, and text with no digits gives 0. Values past the int32 range clamp, e.g.
    // "2147483648" gives 2147483647 and any longer run of nines the same.
    const Case cases[] = {
        {u"42", 42},
        {u"0042", 42},
        {u"  \t\n\v\f\r7", 7},
        {u"+8", 8},
        {u"-13", -13},
        {u"12abc", 12},
        {u"1 2", 1},
        {u"abc", 0},
        {u"", 0},
        {u"-", 0},
        {u"- 5", 0},
        {u"2147483647", kMax},
        {u"2147483648", kMax},
        {u"-2147483648", kMin},
        {u"-99999999999999999999999", kMin},
        {std::u16string(100, u'9'), kMax},
        {u"\u0663", 0},  // digits of other scripts are not digits here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AsyncProcessPage::ParseProcessId(WideString(std::u16string_view(c.text))),
                  c.value)
            << Utf8(WideString(std::u16string_view(c.text)));
    }
}

TEST_F(AsyncProcessPageTest, StopSelected) {
    broker.list = u"0031;";
    broker.processes[31] = Process();
    // The selected row's ID text "0031" is parsed to 31 for the stop request.
    page.Refresh(channel, kAsyncMonitorId);
    page.SetRowSelected(0, true);
    EXPECT_EQ(page.SelectedProcessId(), 31);

    // Cleared so that the stop request is the only entry checked.
    channel.sent.clear();
    EXPECT_TRUE(page.StopSelected(channel));
    Bytes body;
    Le32(body, 31);
    ASSERT_EQ(channel.sent.size(), 1u);
    // The stop request goes to 0 with the process ID as a little-endian int32 and nothing more.
    EXPECT_EQ(WireBytes(channel.sent[0]), ExpectedPacket(0, 7, 145, body));

    // A result of 0, a refused request and a reply too short to hold the result each make
    // StopSelected return false.
    broker.stopResult = 0;
    EXPECT_FALSE(page.StopSelected(channel));
    broker.stopResult = 1;
    broker.failing.insert(AsyncProcessPage::kStopSubType);
    EXPECT_FALSE(page.StopSelected(channel));
    channel.replies.push_back(testing::RawReply(11, {1, 0}));  // result cut short
    EXPECT_FALSE(page.StopSelected(channel));
}

TEST_F(AsyncProcessPageTest, StopWithoutSelectionAsksForProcessZero) {
    EXPECT_FALSE(page.SelectedProcessId().has_value());
    // With no row selected StopSelected still sends one stop request, for process ID 0, and no
    // other request.
    page.StopSelected(channel);
    ASSERT_EQ(broker.asked.size(), 1u);
    EXPECT_EQ(broker.asked[0], std::make_pair(AsyncProcessPage::kStopSubType, 0));
}

TEST_F(AsyncProcessPageTest, ListFailureAndMissingConnection) {
    broker.list = u"1;";
    broker.processes[1] = Process();
    page.Refresh(channel, kAsyncMonitorId);

    // Without a connection Refresh fails and the rows from the last refresh stay in place.
    channel.connected = false;
    EXPECT_FALSE(page.Refresh(channel, kAsyncMonitorId));
    EXPECT_EQ(page.RowCount(), 1);

    channel.connected = true;
    // A refused ID-list request fails the refresh and, unlike a missing connection, empties the
    // list.
    broker.failing.insert(AsyncProcessPage::kIdListSubType);
    EXPECT_FALSE(page.Refresh(channel, kAsyncMonitorId));
    EXPECT_EQ(page.RowCount(), 0);

    broker.failing.clear();
    // No reply at all to the list request also fails the refresh.
    channel.replies.push_back(std::nullopt);
    EXPECT_FALSE(page.Refresh(channel, kAsyncMonitorId));
}

// Kept by process ID: a refresh that lists the process elsewhere keeps it on its row and
// selected, and one that drops it selects nothing rather than whichever process now has its
// row (Stop would stop that one).
TEST_F(AsyncProcessPageTest, SelectionFollowsTheProcessId) {
    broker.list = u"1;2;3;";
    for (std::int32_t id : {1, 2, 3, 4, 5}) {
        broker.processes[id] = Process();
    }
    page.Refresh(channel, kAsyncMonitorId);
    // Row 2 holds process 3, the process whose selection is followed below.
    page.SetRowSelected(2, true);
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(page.SelectedRow(), 2);
    // Rows 1 and 3 keep their relative order ahead of the newcomers, giving 1, 3, 4, 5.
    broker.list = u"4;5;3;1;";
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(page.SelectedRow(), 1);  // 2 left; 4 and 5 joined the end
    EXPECT_EQ(page.FindRow(3), 1);
    EXPECT_EQ(page.SelectedProcessId(), 3);
    // Process 1 leaves; process 3 moves to row 0 and the selection goes with it.
    broker.list = u"4;5;3;";
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_EQ(page.SelectedProcessId(), 3);
    // Process 3 is gone, so no row is selected even though other processes now fill the rows it
    // held.
    broker.list = u"1;2;4;5;";
    page.Refresh(channel, kAsyncMonitorId);
    EXPECT_FALSE(page.SelectedRow().has_value());
}

TEST(AsyncProcessPageFlagsTest, StoredSettings) {
    // Of the values tried, -1 and 1 turn a display flag on; 0 and 2 leave it off.
    EXPECT_TRUE(AsyncProcessPage::FlagFromSetting(-1));
    EXPECT_TRUE(AsyncProcessPage::FlagFromSetting(1));
    EXPECT_FALSE(AsyncProcessPage::FlagFromSetting(0));
    EXPECT_FALSE(AsyncProcessPage::FlagFromSetting(2));
}

TEST(AsyncProcessPageTextTest, CleanTextDropsLineBreaksAndTabs) {
    // CleanText removes CR, LF and tab without putting a space in their place; StateWord gives ""
    // for a state with no word, such as -1.
    EXPECT_EQ(Utf8(AsyncProcessPage::CleanText(WideString(u"line one\r\nline two\ttab"))),
              "line oneline twotab");
    EXPECT_EQ(Utf8(AsyncProcessPage::StateWord(3)), "Complete");
    EXPECT_EQ(Utf8(AsyncProcessPage::StateWord(-1)), "");
}

}  // namespace
}  // namespace farweave
