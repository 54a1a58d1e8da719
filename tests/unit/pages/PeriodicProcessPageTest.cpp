/*
 * Tests the periodic process page against a scripted broker: the exact bytes of its list,
 * information and operation requests, how the comma-ended list turns into one row per process, how
 * each information version maps to flags, and the text of each cell. PeriodicBroker decodes every
 * request the page sends, records it in asked, and answers from its list, its information map and
 * its set of failing paths. Reply subType 11 means success and 12 means failure. Many tests check
 * the order of asked: the list request first, then one information request per listed path, with
 * operations sent before the refresh that follows them.
 */
#include "pages/PeriodicProcessPage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PageTestSupport.h"
#include "pages/ReplyReader.h"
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
using testing::Str;
using testing::Utf8;
using testing::WireBytes;
using I = PeriodicProcessInfo;

// The client ID written into list requests; information and operation requests are expected to
// carry client ID 0.
constexpr std::int32_t kPeriodicMonitorId = 41;

// One information reply's values. The times are day counts, so the evaluation time is 90 seconds,
// and version decides which of running, scheduled and flags go on the wire.
struct Info {
    std::uint8_t version = 2;
    double lastExecuted = 45000.25;
    double nextScheduled = 45001.5;
    double evaluationTime = 90.0 / 86400.0;
    std::int32_t running = 0;
    std::uint32_t evaluations = 3;
    std::int32_t scheduled = 1;
    std::uint32_t flags = 0;
};

// Version 0 writes running then evaluations, version 1 writes running, evaluations and scheduled,
// and version 2 and later write evaluations then flags. The times always come first.
Packet InfoReply(const Info& info) {
    Packet reply(0, 11);
    FormatTag(reply, info.version);
    WriteToPacket(reply, DateTime::FromDayCount(info.lastExecuted));
    WriteToPacket(reply, DateTime::FromDayCount(info.nextScheduled));
    WriteToPacket(reply, TimeInterval(info.evaluationTime));
    if (info.version < 2) {
        WriteInt32(reply, info.running);
    }
    WriteUInt32(reply, info.evaluations);
    if (info.version == 1) {
        WriteInt32(reply, info.scheduled);
    }
    if (info.version >= 2) {
        WriteUInt32(reply, info.flags);
    }
    return reply;
}

// Round-trips an Info through a real reply and the page's reader; a failed read is reported but
// the partly read value is still returned.
PeriodicProcessInfo ReadInfo(const Info& info) {
    Packet reply = InfoReply(info);
    reply.BeginRead();
    ReplyReader reader(reply);
    PeriodicProcessInfo read;
    EXPECT_TRUE(PeriodicProcessInfo::Read(reader, read));
    return read;
}

// What a request asked: its subType, the path in its body, the operation code.
struct PeriodicAsked {
    std::uint16_t subType;
    std::string path;
    std::int32_t code;
};

// A list request has no path, so its path stays empty and its code stays -1. Other requests start
// with a 32-bit value that is skipped (written as 1 in the byte-exact test), then the path; only
// operations carry a code after it.
PeriodicAsked Decode(const Packet& request) {
    Packet copy = request;
    copy.BeginRead();
    PeriodicAsked asked{copy.SubType(), "", -1};
    if (asked.subType == PeriodicProcessPage::kListSubType) {
        return asked;
    }
    ReadInt32(copy);
    asked.path = Utf8(ReadString(copy));
    if (asked.subType == PeriodicProcessPage::kOperationSubType) {
        asked.code = ReadInt32(copy);
    }
    return asked;
}

// A broker with a list of processes, the information of each, and operations that succeed
// unless their path is in failing.
struct PeriodicBroker {
    // Comma-ended full paths, given as the broker would send them.
    std::u16string list;
    std::map<std::string, Info> infos;
    std::set<std::string> failing;
    bool listFails = false;
    // Every decoded request in arrival order, failed ones included.
    std::vector<PeriodicAsked> asked;

    // Installs the responder on the channel; scripted replies queued on the channel still take
    // priority over it.
    void Attach(FakeChannel& channel) {
        channel.responder = [this](const Packet& request) -> std::optional<Packet> {
            PeriodicAsked a = Decode(request);
            asked.push_back(a);
            switch (a.subType) {
                case PeriodicProcessPage::kListSubType:
                    // Returning nullopt makes the page's receive fail, as opposed to a reply with
                    // subType 12.
                    if (listFails) {
                        return std::nullopt;
                    }
                    return testing::StringReply(11, WideString(std::u16string_view(list)));
                case PeriodicProcessPage::kInfoSubType: {
                    auto it = infos.find(a.path);
                    // An unknown path gets an empty failure reply, which is how a process that has
                    // vanished looks.
                    if (it == infos.end()) {
                        return testing::RawReply(12, {});
                    }
                    return InfoReply(it->second);
                }
                default:
                    // Any other subType is an operation: it fails only when its path is in
                    // failing.
                    return testing::RawReply(failing.count(a.path) ? 12 : 11, {});
            }
        };
    }
};

class PeriodicProcessPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A width of -2 goes into every column slot; the tests only need columns to exist.
        page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
        broker.Attach(channel);
    }

    // Text of one column for every row, top to bottom.
    std::vector<std::string> Cells(int column) const {
        std::vector<std::string> texts;
        for (int row = 0; row < page.RowCount(); ++row) {
            texts.push_back(testing::CellText(page, row, column));
        }
        return texts;
    }

    PeriodicProcessPage page;
    FakeChannel channel;
    PeriodicBroker broker;
};

// The list body is 1 and the monitor ID, under message type 7 and subType 99. Information requests
// (89) and operations (72) carry 1, the path, and for operations the code, where disable is 4.
TEST_F(PeriodicProcessPageTest, RequestsAreByteExact) {
    Bytes list;
    Le32(list, 1);
    Le32(list, kPeriodicMonitorId);
    EXPECT_EQ(WireBytes(PeriodicProcessPage::BuildListRequest(kPeriodicMonitorId)),
              ExpectedPacket(kPeriodicMonitorId, 7, 99, list));

    Bytes info;
    Le32(info, 1);
    Str(info, u"C:\\a\\p1");
    EXPECT_EQ(WireBytes(PeriodicProcessPage::BuildInfoRequest(WideString(u"C:\\a\\p1"))),
              ExpectedPacket(0, 7, 89, info));

    Bytes operation;
    Le32(operation, 1);
    Str(operation, u"C:\\a\\p1");
    Le32(operation, 4);
    EXPECT_EQ(WireBytes(PeriodicProcessPage::BuildOperationRequest(WideString(u"C:\\a\\p1"),
                                                                   PeriodicProcessPage::kDisable)),
              ExpectedPacket(0, 7, 72, operation));
}

// Each path splits at its last backslash into a name and a folder, so C:\a\p1 gives "p1" and
// "C:\a". Three requests are expected: the list, then the information for each path in list order.
TEST_F(PeriodicProcessPageTest, TheListGivesOneRowPerCommaEndedPath) {
    broker.list = u"C:\\a\\p1,C:\\b\\p2,";
    broker.infos["C:\\a\\p1"] = Info();
    broker.infos["C:\\b\\p2"] = Info();
    EXPECT_TRUE(page.Refresh(channel, kPeriodicMonitorId));
    EXPECT_EQ(Cells(0), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(Cells(1), (std::vector<std::string>{"C:\\a", "C:\\b"}));
    ASSERT_EQ(broker.asked.size(), 3u);
    EXPECT_EQ(broker.asked[1].path, "C:\\a\\p1");
    EXPECT_EQ(broker.asked[2].path, "C:\\b\\p2");

    // Text after the last comma is dropped, so a single path without a comma yields no rows.
    broker.list = u"C:\\a\\p1";  // no comma, no process
    EXPECT_TRUE(page.Refresh(channel, kPeriodicMonitorId));
    EXPECT_EQ(page.RowCount(), 0);
}

// Only text ended by the separator becomes an item. Empty items are kept (",," gives two) and any
// unterminated tail, even "a" alone, is dropped.
TEST_F(PeriodicProcessPageTest, SplitList) {
    using V = std::vector<std::string>;
    auto split = [](std::u16string_view text) {
        V items;
        for (const WideString& w : PeriodicProcessPage::SplitList(WideString(text), u',')) {
            items.push_back(Utf8(w));
        }
        return items;
    };
    EXPECT_EQ(split(u""), V{});
    EXPECT_EQ(split(u"a"), V{});
    EXPECT_EQ(split(u"a,b"), V{"a"});
    EXPECT_EQ(split(u",,"), (V{"", ""}));
    EXPECT_EQ(split(u"a,b,tail"), (V{"a", "b"}));
}

// With no backslash, the folder is empty and the full path is rebuilt as folder, backslash, name.
// That gives "\p3", which is what the stop request carries (asked[2], after the list and
// information requests). Stop is code 1.
TEST_F(PeriodicProcessPageTest, AProcessWithoutBackslashHasAnEmptyPath) {
    broker.list = u"p3,";
    broker.infos["p3"] = Info();
    page.Refresh(channel, kPeriodicMonitorId);
    EXPECT_EQ(testing::CellTexts(page, 0)[0], "p3");
    EXPECT_EQ(testing::CellTexts(page, 0)[1], "");
    page.SetRowSelected(0, true);
    EXPECT_EQ(Utf8(*page.SelectedPath()), "\\p3");
    EXPECT_TRUE(page.StopSelected(channel, kPeriodicMonitorId));
    EXPECT_EQ(broker.asked[2].path, "\\p3");
    EXPECT_EQ(broker.asked[2].code, 1);
}

// Versions before 2 build flags from running and scheduled. Version 0 always sets kScheduled, and
// version 1 only when scheduled is non-zero; both add kRunning when running is non-zero. Version 2
// and later keep the wire flags and always add kScheduled. Every version must read the same times
// and evaluations.
TEST_F(PeriodicProcessPageTest, InfoFlagsOfEveryVersion) {
    struct Case {
        const char* what;
        Info info;
        std::uint32_t flags;
    };
    auto info = [](std::uint8_t v, std::int32_t running, std::int32_t scheduled,
                   std::uint32_t flags) {
        Info i;
        i.version = v;
        i.running = running;
        i.scheduled = scheduled;
        i.flags = flags;
        return i;
    };
    const Case cases[] = {
        {"v0 idle", info(0, 0, 0, 0), I::kScheduled},
        {"v0 running", info(0, 5, 0, 0), I::kRunning | I::kScheduled},
        {"v1 not scheduled", info(1, 0, 0, 0), 0},
        {"v1 scheduled", info(1, 0, 1, 0), I::kScheduled},
        {"v1 running, not scheduled", info(1, 1, 0, 0), I::kRunning},
        {"v2 no flags", info(2, 0, 0, 0), I::kScheduled},
        {"v2 disabled running", info(2, 0, 0, 17), 17 | I::kScheduled},
        {"v3 all disabled", info(3, 0, 0, 32), 32 | I::kScheduled},
    };
    for (const Case& c : cases) {
        PeriodicProcessInfo read = ReadInfo(c.info);
        EXPECT_EQ(read.flags, c.flags) << c.what;
        EXPECT_EQ(read.evaluations, 3u) << c.what;
        EXPECT_EQ(read.lastExecuted.DayCount(), 45000.25) << c.what;
        EXPECT_EQ(read.nextScheduled.DayCount(), 45001.5) << c.what;
        EXPECT_EQ(read.evaluationTime.DayCount(), 90.0 / 86400.0) << c.what;
    }
}

// The next-scheduled text is "<Running>" when running, or "<Waiting to stop>" when a stop is also
// requested. kDisabled without running, kAllDisabled, no kScheduled, or a zero date all give "Not
// scheduled to run". For status, kAllDisabled beats everything, running plus disabled waits to be
// disabled, and kStopping alone still shows the next date.
TEST_F(PeriodicProcessPageTest, NextScheduledAndStatusRules) {
    const std::string next = Utf8(DateTime::FromDayCount(45001.5).FormatDateTime(true));
    struct Case {
        std::uint32_t flags;
        double nextScheduled;
        std::string nextText;
        const char* status;
    };
    const Case cases[] = {
        {I::kScheduled, 45001.5, next, "Idle"},
        {0, 45001.5, "Not scheduled to run", "Idle"},
        {I::kScheduled, 0.0, "Not scheduled to run", "Idle"},
        {I::kScheduled | I::kRunning, 45001.5, "<Running>", "Running"},
        {I::kScheduled | I::kRunning | I::kDisabled, 45001.5, "<Running>",
         "Waiting to be disabled"},
        {I::kScheduled | I::kDisabled, 45001.5, "Not scheduled to run", "Disabled"},
        {I::kScheduled | I::kStopRequested | I::kRunning, 45001.5, "<Waiting to stop>",
         "Waiting to stop"},
        {I::kScheduled | I::kStopping, 45001.5, next, "Waiting to stop"},
        {I::kScheduled | I::kAllDisabled | I::kRunning | I::kDisabled, 45001.5,
         "Not scheduled to run", "All processes are disabled - check Broker Configuration"},
    };
    for (const Case& c : cases) {
        PeriodicProcessInfo info;
        info.flags = c.flags;
        info.nextScheduled = DateTime::FromDayCount(c.nextScheduled);
        EXPECT_EQ(Utf8(page.NextScheduledText(info)), c.nextText) << "flags " << c.flags;
        EXPECT_EQ(Utf8(page.StatusText(info)), c.status) << "flags " << c.flags;
    }
}

// Whole days are shown as "d, " before hh:mm:ss, so 1.5 days gives "1, 12:00:00". One second short
// of 0.75 days gives 17:59:59, so the seconds are not rounded up to 18:00:00.
TEST_F(PeriodicProcessPageTest, EvaluationTimeText) {
    struct Case {
        double days;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "1, 12:00:00"},
        {90.0 / 86400.0, "00:01:30"},
        {0.0, "00:00:00"},
        {10.0 + 1.0 / 86400.0, "10, 00:00:01"},
        {0.75 - 1.0 / 86400.0, "17:59:59"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(PeriodicProcessPage::EvaluationTimeText(TimeInterval(c.days))), c.text);
    }
}

// Column order: name, folder, last executed, evaluation time, next scheduled, evaluations, status.
// Evaluations print as unsigned up to 4294967295.
TEST_F(PeriodicProcessPageTest, AFullRow) {
    Info info;
    info.evaluations = 4294967295u;
    broker.list = u"D:\\jobs\\nightly,";
    broker.infos["D:\\jobs\\nightly"] = info;
    page.Refresh(channel, kPeriodicMonitorId);
    EXPECT_EQ(
        testing::CellTexts(page, 0),
        (std::vector<std::string>{
            "nightly", "D:\\jobs", Utf8(DateTime::FromDayCount(45000.25).FormatDateTime(true)),
            "00:01:30", Utf8(DateTime::FromDayCount(45001.5).FormatDateTime(true)), "4294967295",
            "Idle"}));

    // A zero last-executed date is shown as "Never" rather than a date.
    info.lastExecuted = 0.0;
    broker.infos["D:\\jobs\\nightly"] = info;
    page.Refresh(channel, kPeriodicMonitorId);
    EXPECT_EQ(testing::CellText(page, 0, 2), "Never");
}

// The missing process still gets a row with its name and folder, and its five information cells
// stay empty. Later processes are still fetched, yet Refresh reports failure.
TEST_F(PeriodicProcessPageTest, AFailedInformationRequestLeavesTwoCellsAndFails) {
    broker.list = u"C:\\a\\p1,C:\\a\\gone,C:\\a\\p2,";
    broker.infos["C:\\a\\p1"] = Info();
    broker.infos["C:\\a\\p2"] = Info();
    EXPECT_FALSE(page.Refresh(channel, kPeriodicMonitorId));
    ASSERT_EQ(page.RowCount(), 3);
    EXPECT_EQ(testing::CellTexts(page, 1),
              (std::vector<std::string>{"gone", "C:\\a", "", "", "", "", ""}));
    EXPECT_EQ(testing::CellText(page, 2, 6), "Idle");
}

TEST_F(PeriodicProcessPageTest, AShortInformationReplyCountsAsFailed) {
    broker.list = u"p,";
    Packet whole = InfoReply(Info());
    Bytes bytes = WireBytes(whole);
    // The 20-byte header is stripped and the body's last two bytes are cut, so the flags field is
    // incomplete. Queued replies go before the responder, so this cut reply answers the
    // information request.
    Packet cut = testing::RawReply(11, Bytes(bytes.begin() + 20, bytes.end() - 2));
    channel.replies.push_back(testing::StringReply(11, WideString(u"p,")));
    channel.replies.push_back(cut);
    EXPECT_FALSE(page.Refresh(channel, kPeriodicMonitorId));
    EXPECT_EQ(testing::CellText(page, 0, 6), "");
}

// A lost connection fails without touching the rows. A list that fails, or that arrives with
// subType 12, clears them.
TEST_F(PeriodicProcessPageTest, ListFailureAndMissingConnection) {
    broker.list = u"p,";
    broker.infos["p"] = Info();
    page.Refresh(channel, kPeriodicMonitorId);

    channel.connected = false;
    EXPECT_FALSE(page.Refresh(channel, kPeriodicMonitorId));
    EXPECT_EQ(page.RowCount(), 1);  // the rows stay

    channel.connected = true;
    broker.listFails = true;
    EXPECT_FALSE(page.Refresh(channel, kPeriodicMonitorId));
    EXPECT_EQ(page.RowCount(), 0);

    broker.listFails = false;
    channel.replies.push_back(testing::StringReply(12, WideString(u"p,")));
    EXPECT_FALSE(page.Refresh(channel, kPeriodicMonitorId));
    EXPECT_EQ(page.RowCount(), 0);
}

// Kept by full path: a process listed elsewhere keeps its row and stays selected; when it is
// gone nothing is, rather than whichever process took its row.
TEST_F(PeriodicProcessPageTest, SelectionFollowsTheFullPath) {
    // x has information from the start so that it can appear later.
    broker.list = u"a,b,c,";
    for (const char* p : {"a", "b", "c", "x"}) {
        broker.infos[p] = Info();
    }
    page.Refresh(channel, kPeriodicMonitorId);
    page.SetRowSelected(1, true);
    broker.list = u"x,a,b,c,";
    page.Refresh(channel, kPeriodicMonitorId);
    // The page appends x after the rows it already holds, so b keeps row 1 even though the broker
    // listed x first.
    EXPECT_EQ(page.SelectedRow(), 1);  // x joined the end
    EXPECT_EQ(page.FindRow(WideString(u"\\b")), 1);
    EXPECT_EQ(Utf8(*page.SelectedPath()), "\\b");
    broker.list = u"x,a,c,";
    page.Refresh(channel, kPeriodicMonitorId);
    EXPECT_FALSE(page.SelectedRow().has_value());
}

// With nothing selected, no request is sent: asked still holds only the list and information
// requests from the refresh.
TEST_F(PeriodicProcessPageTest, OperationsOnTheSelectedProcess) {
    broker.list = u"C:\\a\\p1,";
    broker.infos["C:\\a\\p1"] = Info();
    page.Refresh(channel, kPeriodicMonitorId);

    EXPECT_FALSE(page.StopSelected(channel, kPeriodicMonitorId));  // nothing selected
    EXPECT_EQ(broker.asked.size(), 2u);

    page.SetRowSelected(0, true);
    struct Case {
        bool (PeriodicProcessPage::*operation)(RequestChannel&, std::int32_t);
        std::int32_t code;
    };
    const Case cases[] = {{&PeriodicProcessPage::StopSelected, 1},
                          {&PeriodicProcessPage::EnableSelected, 3},
                          {&PeriodicProcessPage::DisableSelected, 4}};
    for (const Case& c : cases) {
        broker.asked.clear();
        EXPECT_TRUE((page.*c.operation)(channel, kPeriodicMonitorId));
        // The operation is followed by the refreshed list and the one information request.
        ASSERT_EQ(broker.asked.size(), 3u);  // the operation, then a refresh
        EXPECT_EQ(broker.asked[0].path, "C:\\a\\p1");
        EXPECT_EQ(broker.asked[0].code, c.code);
        EXPECT_EQ(broker.asked[1].subType, PeriodicProcessPage::kListSubType);
    }

    broker.failing.insert("C:\\a\\p1");
    broker.asked.clear();
    EXPECT_FALSE(page.DisableSelected(channel, kPeriodicMonitorId));
    EXPECT_EQ(broker.asked.size(), 1u);  // no refresh after a failure
}

// The list is empty, so the refresh after the start request asks only for the list, and asked
// holds two entries.
TEST_F(PeriodicProcessPageTest, StartProcessSendsCodeZeroThenRefreshes) {
    broker.list = u"";
    EXPECT_TRUE(page.StartProcess(channel, kPeriodicMonitorId, WideString(u"E:\\new\\job")));
    ASSERT_EQ(broker.asked.size(), 2u);
    EXPECT_EQ(broker.asked[0].path, "E:\\new\\job");
    EXPECT_EQ(broker.asked[0].code, 0);

    broker.failing.insert("E:\\bad");
    broker.asked.clear();
    EXPECT_FALSE(page.StartProcess(channel, kPeriodicMonitorId, WideString(u"E:\\bad")));
    EXPECT_EQ(broker.asked.size(), 1u);
}

// Each operation goes to the paths the broker lists, in order, and the rows come from the refresh.
TEST_F(PeriodicProcessPageTest, StopAllAndSetAllEnabledWorkOnTheBrokersList) {
    broker.list = u"a,b,";
    broker.infos["a"] = Info();
    broker.infos["b"] = Info();

    EXPECT_TRUE(page.StopAll(channel, kPeriodicMonitorId));
    std::vector<std::pair<std::string, std::int32_t>> ops;
    for (const PeriodicAsked& a : broker.asked) {
        if (a.subType == PeriodicProcessPage::kOperationSubType) {
            ops.emplace_back(a.path, a.code);
        }
    }
    EXPECT_EQ(ops, (std::vector<std::pair<std::string, std::int32_t>>{{"a", 1}, {"b", 1}}));
    EXPECT_EQ(page.RowCount(), 2);

    broker.asked.clear();
    EXPECT_TRUE(page.SetAllEnabled(channel, kPeriodicMonitorId, true));
    // asked[0] is the list, so asked[1] is the operation on "a".
    EXPECT_EQ(broker.asked[1].code, 3);
    broker.asked.clear();
    broker.failing.insert("a");
    // The failure on "a" does not stop "b" (asked[2]), and a refresh still follows, but the whole
    // call reports failure.
    EXPECT_FALSE(page.SetAllEnabled(channel, kPeriodicMonitorId, false));
    EXPECT_EQ(broker.asked[1].code, 4);
    EXPECT_EQ(broker.asked[3].subType, PeriodicProcessPage::kListSubType);  // refreshed anyway

    broker.asked.clear();
    broker.listFails = true;
    // When the list cannot be fetched, no operation is sent.
    EXPECT_FALSE(page.StopAll(channel, kPeriodicMonitorId));
    EXPECT_EQ(broker.asked.size(), 1u);
}

}  // namespace
}  // namespace farweave
