/*
 * Checks the counters that PageCounts derives from the debug message, asynchronous process and
 * periodic process pages. The debug page keeps a running count of received messages by level that
 * survives trimming and clearing, while the shown counts follow only the rows it holds. The
 * asynchronous counts must agree whether taken from raw records or from a page built from them.
 * The periodic counts are checked as overlapping tallies of running, disabled and failed
 * processes.
 */
#include "pages/PageCounts.h"

#include <gtest/gtest.h>

#include <vector>

#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {
namespace {

// Every page here is built with this loader, which returns the same text for any number it is
// asked for.
ListPage::TextLoader Texts() {
    return [](unsigned) { return WideString(u"t"); };
}

// Builds a message with a fixed text; complete defaults to true, so only the cut message in the
// first test passes false.
DebugMessagePage::Message Message(std::uint32_t level, bool complete = true) {
    DebugMessagePage::Message message;
    message.level = level;
    message.text = WideString(u"m");
    message.complete = complete;
    return message;
}

// Received counts tally the ten complete levels as 0:2, 1:1, 2:3, 3:1, 4:2, and level 9 lands in
// the sixth slot. Shown counts cover only the rows kept after trimming: 9, 4 and 2, the newest of
// the shown levels.
TEST(PageCountsTest, ReceivedByLevelStaysRightAfterTrimmingWhileShownFollowsTheRows) {
    DebugMessagePage page(Texts());
    page.SetUpColumns({});
    DebugMessagePage::Settings settings;
    settings.maxMessages = 4;  // keeps 3 rows
    settings.filtering = 1;    // level 0 is received, never shown
    const std::vector<std::uint32_t> levels = {0, 1, 2, 2, 3, 4, 9, 4, 0, 2};
    for (std::uint32_t level : levels) {
        page.AddMessage(Message(level), settings);
    }
    // The expectations leave this message out of the received counts and out of the rows, so the
    // newest three rows stay the ones above.
    page.AddMessage(Message(3, false), settings);  // cut: no level to trust, not counted

    EXPECT_EQ(page.ReceivedByLevel(), (PageCounts::Levels{2, 1, 3, 1, 2, 1}));
    ASSERT_EQ(page.RowCount(), 3);  // the newest three shown: 2, 4, 9 (0 was filtered)
    EXPECT_EQ(PageCounts::DebugShown(page), (PageCounts::Levels{0, 0, 1, 0, 1, 1}));

    // Clearing empties the shown counts while the received counts stay as they were.
    page.ClearList();
    EXPECT_EQ(PageCounts::DebugShown(page), PageCounts::Levels{});
    EXPECT_EQ(page.ReceivedByLevel(), (PageCounts::Levels{2, 1, 3, 1, 2, 1}));
}

// Eight records: two running, one error, one undefined, one complete and three whose state is
// missing or outside the named states.
TEST(PageCountsTest, AsynchronousProcessesByStateWithUnknownStatesTogether) {
    std::int32_t id = 0;  // the page keeps one record an ID
    auto record = [&id](std::optional<std::int32_t> state) {
        AsyncProcessRecord r;
        r.id = ++id;
        r.state = state;
        return r;
    };
    AsyncProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    fetch.records = {record(AsyncProcessPage::kRunning),
                     record(AsyncProcessPage::kRunning),
                     record(AsyncProcessPage::kError),
                     record(AsyncProcessPage::kUndefined),
                     record(std::nullopt),
                     record(7),
                     record(-1),
                     record(AsyncProcessPage::kComplete)};
    // The last slot holds 3, the missing and the out-of-range states (nullopt, 7, -1) counted
    // together.
    const PageCounts::AsyncStates expected = {1, 0, 2, 1, 1, 3};
    EXPECT_EQ(PageCounts::AsyncByState(fetch.records), expected);

    AsyncProcessPage page(Texts());
    page.SetUpColumns({});
    page.ApplyProcesses(fetch);
    // The page must give the same counts as its records did, so applying the fetch keeps every
    // record, since each has its own ID.
    EXPECT_EQ(PageCounts::AsyncByState(page), expected);
}

// Running and disabled overlap: the kDisabled | kRunning process counts in both, kAllDisabled
// counts as disabled, and the process without information counts only as failed and in the total.
TEST(PageCountsTest, PeriodicProcessesRunningDisabledAndFailed) {
    using I = PeriodicProcessInfo;
    char16_t name = u'a';  // the page keeps one record a full path
    auto process = [&name](std::optional<std::uint32_t> flags) {
        PeriodicProcessPage::ProcessFetch p;
        p.process = WideString(std::u16string(1, name++));
        if (flags) {
            p.info = PeriodicProcessInfo{};
            p.info->flags = *flags;
        }
        return p;
    };
    PeriodicProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    fetch.processes = {
        process(I::kRunning | I::kScheduled), process(I::kScheduled),   process(I::kDisabled),
        process(I::kDisabled | I::kRunning),  process(I::kAllDisabled), process(std::nullopt)};
    PeriodicProcessPage page(Texts());
    page.SetUpColumns({});
    page.ApplyProcesses(fetch);
    PageCounts::Periodic counts = PageCounts::PeriodicStates(page);
    EXPECT_EQ(counts.total, 6u);
    EXPECT_EQ(counts.running, 2u);  // one of them is waiting to be disabled
    EXPECT_EQ(counts.disabled, 3u);
    EXPECT_EQ(counts.failed, 1u);
}

}  // namespace
}  // namespace farweave
