/*
 * Checks that refreshing the async-process, periodic-process and debug-message pages tells the
 * view only which rows moved. Each test attaches a Recorder as the page's observer, which turns
 * every notification into a short string. It then compares those strings and the row order against
 * expected values. Rows are matched by a key (process id, full path or message sequence), so
 * surviving rows keep their place and new rows join at one end. A key listed twice counts once, as
 * first listed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/ListPageObserver.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {
namespace {

// What a view is told, one line an event.
class Recorder : public ListPageObserver {
  public:
    std::vector<std::string> events;

    void RowsReset() override { events.push_back("reset"); }
    void RowsInserted(int first, int count) override { Add("in", first, count); }
    void RowsRemoved(int first, int count) override { Add("out", first, count); }
    void RowsChanged(int first, int count) override { Add("changed", first, count); }

  private:
    // Formats as "<what> <first>+<count>"; removing one row at index 1 gives "out 1+1".
    void Add(const char* what, int first, int count) {
        events.push_back(std::string(what) + " " + std::to_string(first) + "+" +
                         std::to_string(count));
    }
};

// Every id loads as "t", so the pages need no real string table.
ListPage::TextLoader Texts() {
    return [](unsigned) { return WideString(u"t"); };
}

AsyncProcessRecord Process(std::int32_t id, std::int32_t state) {
    AsyncProcessRecord record;
    record.id = id;
    record.idText = WideString::Formatted(L"%d", id);
    record.state = state;
    return record;
}

// Every record shares the directory C:\p; the key is that directory joined with the name, as the
// lookup of C:\p\b for name b shows.
PeriodicProcessRecord Periodic(const char16_t* name, std::uint32_t evaluations) {
    PeriodicProcessRecord record;
    record.process = WideString(name);
    record.path = WideString(u"C:\\p");
    record.info = PeriodicProcessInfo{};
    record.info->evaluations = evaluations;
    return record;
}

// Each refresh: the records the broker lists, the events the view hears, the keys left in row
// order. Rows stay in the order they came; a view keeps its place.
TEST(KeyedRefreshTest, AsyncProcessesApplyByIdAndReportOnlyWhatMoved) {
    struct Step {
        std::vector<std::pair<std::int32_t, std::int32_t>> listed;  // id, state
        std::vector<std::string> events;
        std::vector<std::int32_t> rows;
    };
    // In step four, id 2 leaves row 1 ("out 1+1"). Id 3 then sits at row 1 and its state goes from
    // 1 to 3 ("changed 1+1"), and new id 4 is appended at row 2. Step five removes from the
    // highest row down (4 at row 2, then 1 at row 0) before inserting 5. Step three merges the
    // changes of adjacent rows 0 and 1 into one event.
    const std::vector<Step> steps = {
        {{{1, 1}, {2, 1}, {3, 1}}, {"in 0+3"}, {1, 2, 3}},
        {{{1, 1}, {2, 1}, {3, 1}}, {}, {1, 2, 3}},
        {{{1, 2}, {2, 2}, {3, 1}}, {"changed 0+2"}, {1, 2, 3}},
        {{{4, 1}, {3, 3}, {1, 2}}, {"out 1+1", "changed 1+1", "in 2+1"}, {1, 3, 4}},
        {{{5, 1}, {5, 4}, {3, 3}}, {"out 2+1", "out 0+1", "in 1+1"}, {3, 5}},
    };
    AsyncProcessPage page(Texts());
    page.SetUpColumns({});
    Recorder recorder;
    page.SetObserver(&recorder);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        AsyncProcessPage::ListFetch fetch;
        fetch.connected = fetch.listArrived = true;
        for (auto [id, state] : steps[i].listed) {
            fetch.records.push_back(Process(id, state));
        }
        // Only this refresh's events are compared.
        recorder.events.clear();
        EXPECT_TRUE(page.ApplyProcesses(fetch));
        EXPECT_EQ(recorder.events, steps[i].events) << i;
        std::vector<std::int32_t> rows;
        for (const AsyncProcessRecord& record : page.Records()) {
            rows.push_back(record.id);
        }
        EXPECT_EQ(rows, steps[i].rows) << i;
        // FindRow must agree with Records index for index, even after removals shift rows.
        ASSERT_EQ(page.RowCount(), static_cast<int>(rows.size()));
        for (std::size_t row = 0; row < rows.size(); ++row) {
            EXPECT_EQ(page.FindRow(rows[row]), static_cast<int>(row)) << i;
        }
    }
    // A process listed twice counts once, as it came first.
    EXPECT_EQ(page.RowRecord(*page.FindRow(5))->state, 1);
}

TEST(KeyedRefreshTest, PeriodicProcessesApplyByFullPathAndKeepTheSelectedRecord) {
    PeriodicProcessPage page(Texts());
    page.SetUpColumns({});
    Recorder recorder;
    page.SetObserver(&recorder);
    PeriodicProcessPage::ListFetch fetch;
    fetch.connected = fetch.listArrived = true;
    fetch.processes = {Periodic(u"a", 1), Periodic(u"b", 1), Periodic(u"c", 1)};
    EXPECT_TRUE(page.ApplyProcesses(fetch));
    // Selects b; once a is removed b moves to row 0, yet SelectedPath still names it.
    page.SetRowSelected(1, true);

    fetch.processes = {Periodic(u"x", 0), Periodic(u"c", 2), Periodic(u"b", 1)};
    fetch.processes.push_back(Periodic(u"c", 9));  // listed twice: the first counts
    recorder.events.clear();
    EXPECT_TRUE(page.ApplyProcesses(fetch));
    // a leaves row 0, c (now row 1) changes from 1 to 2 evaluations, and x is appended at row 2. b
    // is untouched and the second c is ignored, leaving three rows.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"out 0+1", "changed 1+1", "in 2+1"}));
    EXPECT_EQ(page.SelectedPath(), WideString(u"C:\\p\\b"));
    EXPECT_EQ(page.FindRow(WideString(u"C:\\p\\c")), 1);
    EXPECT_EQ(page.RowRecord(1)->info->evaluations, 2u);
    EXPECT_EQ(page.RowCount(), 3);

    // A process whose information did not arrive changes its row and fails the refresh.
    fetch.processes = {Periodic(u"x", 0), Periodic(u"c", 2), Periodic(u"b", 1)};
    fetch.processes[0].info.reset();
    recorder.events.clear();
    // x keeps row 2, so the only event is the change of that row.
    EXPECT_FALSE(page.ApplyProcesses(fetch));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed 2+1"}));
}

// Under a flood the rows leave one end and join the other, each keeping its message.
TEST(KeyedRefreshTest, DebugMessagesLeaveOneEndAndJoinTheOtherFoundBySequence) {
    for (const bool addAtEnd : {false, true}) {
        DebugMessagePage page(Texts());
        page.SetUpColumns({});
        Recorder recorder;
        page.SetObserver(&recorder);
        DebugMessagePage::Settings settings;
        settings.maxMessages = 4;
        settings.addAtEnd = addAtEnd;
        std::deque<DebugMessagePage::Message> batch;
        for (int i = 1; i <= 5; ++i) {
            DebugMessagePage::Message message;
            message.text = WideString::Formatted(L"m%d", i);
            batch.push_back(message);
        }
        // Five messages against a limit of four: the first is dropped within the batch, so the
        // view hears one insertion of four rows, yet AddMessages counts all five.
        EXPECT_EQ(page.AddMessages(batch, settings), 5);
        ASSERT_EQ(page.RowCount(), 4);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"in 0+4"}));
        // Sequences run 1..5 in arrival order. Sequence 1 is gone and 2 is the oldest left, at the
        // end opposite the newest.
        const int newest = addAtEnd ? 3 : 0;
        EXPECT_EQ(page.RowMessage(newest)->text, WideString(u"m5"));
        EXPECT_EQ(page.RowOfSequence(5), newest);
        EXPECT_EQ(page.RowOfSequence(2), addAtEnd ? 0 : 3);
        EXPECT_FALSE(page.RowOfSequence(1).has_value());

        recorder.events.clear();
        DebugMessagePage::Message message;
        message.text = WideString(u"m6");
        page.AddMessage(message, settings);
        // At the limit, one more message drops the oldest at one end and inserts at the other.
        // With addAtEnd, rows go from sequences 2,3,4,5 to 3,4,5,6, putting 4 at row 1; otherwise
        // 6,5,4,3 puts it at row 2.
        EXPECT_EQ(recorder.events, (addAtEnd ? std::vector<std::string>{"out 0+1", "in 3+1"}
                                             : std::vector<std::string>{"out 3+1", "in 0+1"}));
        EXPECT_EQ(page.RowMessage(newest)->text, WideString(u"m6"));
        EXPECT_EQ(page.RowOfSequence(4), addAtEnd ? 1 : 2);
        EXPECT_FALSE(page.RowOfSequence(2).has_value());
    }
}

}  // namespace
}  // namespace farweave
