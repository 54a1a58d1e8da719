// The terminal view's logic without a terminal: the place in a list, what keys do, the
// questions before commands, and the picture laid out for a size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/TerminalDetail.h"
#include "console/TerminalKeys.h"
#include "console/TerminalLayout.h"
#include "console/TerminalListState.h"
#include "console/TerminalPageSource.h"
#include "console/TerminalState.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {
namespace {

using Key = TerminalKeys::Key;
using Action = TerminalKeys::Action;
using Mode = TerminalKeys::Mode;
using Kind = TerminalState::Request::Kind;

// The monitor's own client id; ApplyClients is given it so that row can be told apart from the
// others.
constexpr std::int32_t kOwnId = 9;

ClientRecord Client(std::uint32_t id, const std::string& user, std::uint32_t locks) {
    ClientRecord record;
    record.id = id;
    record.address = "10.0.0." + std::to_string(id);
    record.user = user;
    record.locks = locks;
    return record;
}

// Builds a periodic process record; the flags go into its info, which decides whether the process
// counts as running, disabled or neither.
PeriodicProcessRecord Process(const char16_t* path, const char16_t* name, std::uint32_t flags) {
    PeriodicProcessRecord record;
    record.path = WideString(path);
    record.process = WideString(name);
    PeriodicProcessInfo info;
    info.flags = flags;
    record.info = info;
    return record;
}

// The four pages filled as a refresh fills them, and the view's sources over them.
class TerminalViewLogic : public ::testing::Test {
  protected:
    // Columns are set up before any data is applied; the data is four clients given in the order
    // 3, 1, 2 and the own id, three periodic processes (a.prc running, b.prc disabled, c.prc with
    // no flags), one asynchronous process in the error state with a two-line message and an XML
    // return value, and five debug messages.
    void SetUp() override {
        clients_.SetUpColumns({});
        debug_.SetUpColumns({});
        periodic_.SetUpColumns({});
        async_.SetUpColumns({});
        SetClients({Client(3, "carol", 5), Client(1, "alice", 30), Client(2, "bob", 10),
                    Client(kOwnId, "monitor", 0)});
        PeriodicProcessPage::ListFetch fetch;
        fetch.connected = true;
        fetch.listArrived = true;
        fetch.processes = {Process(u"C:\\P", u"a.prc", PeriodicProcessInfo::kRunning),
                           Process(u"C:\\P", u"b.prc", PeriodicProcessInfo::kDisabled),
                           Process(u"C:\\Q", u"c.prc", 0)};
        periodic_.ApplyProcesses(fetch);
        AsyncProcessPage::ListFetch asyncFetch;
        asyncFetch.connected = true;
        asyncFetch.listArrived = true;
        AsyncProcessRecord record;
        record.id = 1001;
        record.idText = WideString(u"1001");
        record.state = AsyncProcessPage::kError;
        record.returnValue = WideString(u"<r><v a=\"1\">x</v></r>");
        record.message = WideString(u"line one\r\nline two");
        asyncFetch.records = {record};
        async_.ApplyProcesses(asyncFetch);
        // Messages 0 to 4; only the third one (i == 2) gets level 3.
        for (int i = 0; i < 5; ++i) {
            AddMessage("message " + std::to_string(i), i == 2 ? 3 : 0);
        }
    }

    // Replaces the client page's rows as one refresh would, with kOwnId marking the monitor's own
    // row.
    void SetClients(std::vector<ClientRecord> records) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        fetch.records = std::move(records);
        clients_.ApplyClients(fetch, kOwnId);
    }

    void AddMessage(const std::string& text, std::uint32_t level) {
        DebugMessagePage::Message message;
        message.clientName = WideString(u"c");
        message.clientId = 1;
        message.level = level;
        message.text = WideString::FromUtf8(text);
        // Every message has the same arrival time, so the time column reads the same on each row.
        message.arrival = DateTime::FromUnixSeconds(1700000000);
        debug_.AddMessage(message, DebugMessagePage::Settings{});
    }

    // The pages are in tab order 1 to 4; list and detail are 5 rows high, which sets how far page
    // keys move.
    TerminalState::Context Context(bool connected = true) const {
        TerminalState::Context context;
        context.pages = {&clientSource_, &debugSource_, &periodicSource_, &asyncSource_};
        context.connected = connected;
        context.ownClientId = kOwnId;
        context.listHeight = 5;
        context.detailHeight = 5;
        return context;
    }

    // Update runs before Handle, so the state sees the pages' current rows before it reads the
    // key.
    TerminalState::Request Press(TerminalState& state, TerminalKeys::Press press,
                                 bool connected = true) {
        state.Update(Context(connected).pages);
        return state.Handle(press, Context(connected));
    }

    // Presses each character in turn and returns only the request of the last one.
    TerminalState::Request Type(TerminalState& state, const std::string& keys) {
        TerminalState::Request last;
        for (char c : keys) {
            last = Press(state, TerminalKeys::Character(c));
        }
        return last;
    }

    static TerminalKeys::Press Special(Key key) { return {key, {}}; }

    // Updates the state before laying it out, then returns the screen as plain text.
    std::string Layout(TerminalState& state, int width, int height,
                       const TerminalLayout::Facts& facts) {
        state.Update(Context(facts.connected).pages);
        return TerminalLayout::Build(width, height, facts, state, Context(facts.connected).pages)
            .PlainText();
    }

    // Facts of a connected session shared by the layout tests; the expected header in the layout
    // test is built from these values.
    static TerminalLayout::Facts Connected() {
        TerminalLayout::Facts facts;
        facts.server = "broker.example";
        facts.port = 7250;
        facts.state = "logged on";
        facts.connected = true;
        facts.clients = 4;
        facts.lastRefresh = "10:42:03";
        facts.secondsAgo = 4;
        facts.status = "Client and periodic lists are refreshed every 60 seconds";
        return facts;
    }

    ClientListPage clients_;
    DebugMessagePage debug_;
    PeriodicProcessPage periodic_;
    AsyncProcessPage async_;
    TerminalPageSource clientSource_ = TerminalPageSource::Of(clients_);
    TerminalPageSource debugSource_ = TerminalPageSource::Of(debug_, false);
    TerminalPageSource periodicSource_ = TerminalPageSource::Of(periodic_);
    TerminalPageSource asyncSource_ = TerminalPageSource::Of(async_);
};

// The keys of the shown rows in screen order; Shown holds page row indices after sorting and
// filtering.
std::vector<std::string> Keys(const TerminalListState& list, const TerminalPageSource& source) {
    std::vector<std::string> keys;
    for (int row : list.Shown()) {
        keys.push_back(source.Key(row));
    }
    return keys;
}

TEST_F(TerminalViewLogic, TheSelectionStaysOnItsRecordWhenRowsMoveAndMovesOnWhenItLeaves) {
    TerminalListState list;
    list.Update(clientSource_);
    // Moves two rows from where Update put the selection; the key is kept so it can be found
    // again.
    list.Move(2, clientSource_);
    // A client's key is its id as text, as the comparison with std::to_string(record.id) below
    // relies on.
    const std::string picked = list.SelectedKey();
    // The next refresh brings the rows in another order and one more before the selected one.
    SetClients({Client(4, "dave", 1), Client(kOwnId, "monitor", 0), Client(2, "bob", 10),
                Client(3, "carol", 5), Client(1, "alice", 30)});
    // The refresh changes the order and adds a row, yet the selection is found again by its key,
    // not by its place.
    list.Update(clientSource_);
    ASSERT_TRUE(list.SelectedRow());
    EXPECT_EQ(clientSource_.Key(*list.SelectedRow()), picked);

    // The selected client leaves: the selection stays where it stood, on another client.
    const int place = *list.Selected();
    std::vector<ClientRecord> left;
    for (const ClientRecord& record : clients_.Records()) {
        if (std::to_string(record.id) != picked) {
            left.push_back(record);
        }
    }
    SetClients(left);
    list.Update(clientSource_);
    ASSERT_TRUE(list.Selected());
    // The selection keeps its position, pulled back to the last shown row if the list got shorter:
    // place 3 in a list now of 3 rows gives 2.
    EXPECT_EQ(*list.Selected(), std::min(place, static_cast<int>(list.Shown().size()) - 1));
    EXPECT_NE(list.SelectedKey(), picked);

    SetClients({});
    list.Update(clientSource_);
    // With no rows there is no selection at all, neither place nor row.
    EXPECT_FALSE(list.Selected());
    EXPECT_FALSE(list.SelectedRow());
}

TEST_F(TerminalViewLogic, SortStepsThroughTheColumnsAndBackToThePagesOwnOrderByRawValues) {
    TerminalListState list;
    list.Update(clientSource_);
    const std::vector<std::string> own = Keys(list, clientSource_);
    // From no sort, StepSort(1) goes to column 0, so kLocksColumn + 1 steps end on the locks
    // column.
    for (int i = 0; i <= ClientListPage::kLocksColumn; ++i) {
        list.StepSort(1, clientSource_.ColumnCount());
    }
    ASSERT_EQ(list.SortColumn(), ClientListPage::kLocksColumn);
    list.Update(clientSource_);
    // Locks 0, 5, 10, 30: numbers, not texts ("10" < "5").
    EXPECT_EQ(Keys(list, clientSource_), (std::vector<std::string>{"9", "3", "2", "1"}));
    // ReverseSort turns the order around; it shows on the next Update.
    list.ReverseSort();
    list.Update(clientSource_);
    EXPECT_EQ(Keys(list, clientSource_), (std::vector<std::string>{"1", "2", "3", "9"}));

    // Past the last column comes the page's own order, then the first column again.
    for (int i = ClientListPage::kLocksColumn; i < clientSource_.ColumnCount(); ++i) {
        list.StepSort(1, clientSource_.ColumnCount());
    }
    EXPECT_FALSE(list.SortColumn());
    list.Update(clientSource_);
    EXPECT_EQ(Keys(list, clientSource_), own);
    // Stepping back from the page's own order wraps to the last column.
    list.StepSort(-1, clientSource_.ColumnCount());
    EXPECT_EQ(list.SortColumn(), clientSource_.ColumnCount() - 1);
}

// The client list's rates come from two refreshes a known time apart.
TEST(TerminalPageSourceRates, RateColumnsShowSortAndFilterAsTheWindowsAndStayOnScreenWhenSorted) {
    // The page reads time from this lambda, so rates depend only on the hand-made 2 s step between
    // the two refreshes.
    ClientRates::Clock::time_point now{};
    ClientListPage page(ListPage::StringTableTexts(), [&now] { return now; });
    page.SetUpColumns({});
    auto apply = [&page](std::vector<std::pair<std::uint32_t, std::uint32_t>> bytesRead) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        for (const auto& [id, bytes] : bytesRead) {
            ClientRecord record = Client(id, "user" + std::to_string(id), 0);
            record.bytesRead = bytes;
            // Packets are bytes / 100, so the packet columns get rates too.
            record.packetsRead = bytes / 100;
            fetch.records.push_back(record);
        }
        page.ApplyClients(fetch, kOwnId);
    };
    // Client 4 is new at the second refresh: no rate, the lowest in a sort.
    apply({{1, 1000}, {2, 1000}, {3, 1000}});
    now += std::chrono::seconds(2);
    // Over 2 s: client 1 reads (1010 - 1000) / 2 = 5.0 bytes/s, client 2 (91000 - 1000) / 2 =
    // 45000, client 3 (5000 - 1000) / 2 = 2000, and client 4 has no earlier sample, so its rate
    // text is empty.
    apply({{1, 1010}, {2, 91000}, {3, 5000}, {4, 7}});
    const TerminalPageSource source = TerminalPageSource::Of(page);

    const int bytesReadRate = ClientListPage::kBytesReadRateColumn;
    // The source shows the page's columns with the rate columns after them.
    ASSERT_EQ(source.ColumnCount(), ClientListPage::kColumns + ClientListPage::kRateColumns);
    EXPECT_EQ(source.Heading(bytesReadRate), "Bytes read/s");
    EXPECT_EQ(source.Heading(ClientListPage::kPacketsWrittenRateColumn), "Packets written/s");
    EXPECT_TRUE(source.RightAligned(bytesReadRate));
    EXPECT_EQ(source.Text(0, bytesReadRate), "5.0");
    EXPECT_EQ(source.Text(1, bytesReadRate), "45000");
    EXPECT_EQ(source.Text(3, bytesReadRate), "");

    // < and > reach the rate columns: the last column before the page's own order is one.
    TerminalListState list;
    // From no sort, StepSort(-1) goes to the last column, the packets-written rate.
    list.StepSort(-1, source.ColumnCount());
    EXPECT_EQ(list.SortColumn(), ClientListPage::kPacketsWrittenRateColumn);
    while (list.SortColumn() != bytesReadRate) {
        list.StepSort(-1, source.ColumnCount());
    }
    list.ReverseSort();
    list.Update(source);
    // Descending by bytes read per second: 45000, 2000, 5.0, then client 4 with no rate as the
    // lowest.
    EXPECT_EQ(Keys(list, source), (std::vector<std::string>{"2", "3", "1", "4"}));
    // The window's order for the same column: the page's comparison, ties in page order.
    std::vector<int> windowOrder = {0, 1, 2, 3};
    // The expected order comes from the page's own CompareRows with its arguments swapped for
    // descending; stable_sort keeps ties in page order, and Shown must match it exactly.
    std::stable_sort(windowOrder.begin(), windowOrder.end(),
                     [&](int a, int b) { return page.CompareRows(b, a, bytesReadRate) < 0; });
    EXPECT_EQ(list.Shown(), windowOrder);

    // The filter reads the rates as it reads the other numbers.
    list.SetFilter("45000");
    // The filter "45000" matches the rate's shown text and keeps only client 2.
    list.Update(source);
    EXPECT_EQ(Keys(list, source), (std::vector<std::string>{"2"}));
    list.SetFilter("");
    list.Update(source);

    // Too narrow for every column: columns leave from the right, but never the one sorted by,
    // and a number is never cut to another number.
    TerminalState state;
    // The list is moved into the Clients tab; the other pages are null since only that tab is laid
    // out.
    state.List(Tab::Clients) = std::move(list);
    const TerminalState::Pages pages = {&source, nullptr, nullptr, nullptr};
    TerminalLayout::Facts facts;
    facts.connected = true;
    // At 80 columns not everything fits: the sorted column, marked v for descending, stays and
    // 45000 shows whole, while the packets-written rate is dropped; at 200 columns it is shown.
    const std::string narrow = TerminalLayout::Build(80, 12, facts, state, pages).PlainText();
    EXPECT_NE(narrow.find("Bytes read/sv"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("45000"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("Packets written/s"), std::string::npos) << narrow;
    const std::string wide = TerminalLayout::Build(200, 12, facts, state, pages).PlainText();
    EXPECT_NE(wide.find("Packets written/s"), std::string::npos) << wide;
}

TEST_F(TerminalViewLogic, AFilterAsTheWindowsTextOrExpressionAndABrokenExpressionHidesNothing) {
    TerminalListState list;
    struct Case {
        std::string text;
        std::vector<std::string> keys;
        bool valid;
    };
    // "ALI" matches alice whatever the case; text between slashes is a regular expression, here
    // anchored to bob or carol; "/a(/" does not compile, so it hides nothing and reports invalid;
    // an empty filter shows every row.
    const std::vector<Case> cases = {
        {"ALI", {"1"}, true},
        {"/^(bob|carol)$/", {"2", "3"}, true},
        {"/a(/", {"1", "2", "3", "9"}, false},
        {"", {"1", "2", "3", "9"}, true},
    };
    for (const Case& c : cases) {
        list.SetFilter(c.text);
        list.Update(clientSource_);
        EXPECT_EQ(Keys(list, clientSource_), c.keys) << c.text;
        EXPECT_EQ(list.Filter().Valid(), c.valid) << c.text;
    }
}

TEST_F(TerminalViewLogic, ScrollingKeepsTheSelectionOnTheScreen) {
    for (int i = 0; i < 30; ++i) {
        AddMessage("more " + std::to_string(i), 0);
    }
    TerminalListState list;
    list.Update(debugSource_);
    EXPECT_EQ(list.ScrollTop(10), 0);
    list.Move(15, debugSource_);
    // Top 6 keeps the selection on a 10-row screen; moving back two rows stays inside that window,
    // so the top does not change.
    EXPECT_EQ(list.ScrollTop(10), 6);
    list.Move(-2, debugSource_);
    EXPECT_EQ(list.ScrollTop(10), 6);
    list.Home(debugSource_);
    EXPECT_EQ(list.ScrollTop(10), 0);
    list.End(debugSource_);
    EXPECT_EQ(*list.Selected(), static_cast<int>(list.Shown().size()) - 1);
    // At the end the top is the row count minus 10, the last full screen: 35 messages (5 from
    // SetUp and 30 here) give 25.
    EXPECT_EQ(list.ScrollTop(10), static_cast<int>(list.Shown().size()) - 10);
    // With a height of 0 the top is 0.
    EXPECT_EQ(list.ScrollTop(0), 0);
}

TEST(TerminalKeys, EachModeReadsItsKeys) {
    struct Case {
        TerminalKeys::Press press;
        Mode mode;
        Action action;
    };
    const std::vector<Case> cases = {
        {TerminalKeys::Character('3'), Mode::List, Action::ShowTab},
        {TerminalKeys::Character('x'), Mode::List, Action::Stop},
        {TerminalKeys::Character('k'), Mode::List, Action::Kill},
        {TerminalKeys::Character('/'), Mode::List, Action::BeginFilter},
        {{Key::Refresh, {}}, Mode::List, Action::Refresh},
        {{Key::Enter, {}}, Mode::List, Action::Detail},
        {{Key::PageDown, {}}, Mode::List, Action::PageDown},
        {TerminalKeys::Character('q'), Mode::List, Action::Quit},
        // Typing a filter: letters are text, even those that are commands in the list.
        {TerminalKeys::Character('q'), Mode::Filter, Action::Type},
        {TerminalKeys::Character('\x1b'), Mode::Filter, Action::None},
        {{Key::Escape, {}}, Mode::Filter, Action::Cancel},
        {{Key::Backspace, {}}, Mode::Prompt, Action::Erase},
        // Only y says yes; a stray key asks again.
        {TerminalKeys::Character('Y'), Mode::Confirm, Action::Yes},
        {TerminalKeys::Character('n'), Mode::Confirm, Action::No},
        {{Key::Escape, {}}, Mode::Confirm, Action::No},
        {TerminalKeys::Character('x'), Mode::Confirm, Action::None},
        {{Key::Enter, {}}, Mode::Confirm, Action::None},
        {{Key::Down, {}}, Mode::Detail, Action::Down},
        {{Key::Escape, {}}, Mode::Detail, Action::Close},
        {TerminalKeys::Character('z'), Mode::Help, Action::Close},
        {{Key::PageDown, {}}, Mode::Help, Action::PageDown},
        {TerminalKeys::Character('S'), Mode::List, Action::PageCommand},
        {TerminalKeys::Character('S'), Mode::Filter, Action::Type},
    };
    // On failure the press's text and the mode, as a number, are printed.
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalKeys::Decide(c.press, c.mode).action, c.action)
            << c.press.text << " in mode " << static_cast<int>(c.mode);
    }
    // The digit 4 selects tab index 3: tab indices count from 0.
    EXPECT_EQ(TerminalKeys::Decide(TerminalKeys::Character('4'), Mode::List).tab, 3);
}

TEST_F(TerminalViewLogic, AStopNamesTheSelectedRowAndRunsOnlyOnYes) {
    TerminalState state;
    Press(state, TerminalKeys::Character('3'));
    // Down selects the second periodic row, b.prc in C:\P; the question joins path and name with a
    // backslash.
    Press(state, Special(Key::Down));
    // x only asks: it returns no request until the answer comes.
    EXPECT_EQ(Press(state, TerminalKeys::Character('x')).kind, Kind::None);
    ASSERT_EQ(state.CurrentMode(), Mode::Confirm);
    EXPECT_EQ(state.Question(), "Stop periodic process C:\\P\\b.prc?  y/n");

    // n closes the question, sends nothing and says so in a message.
    EXPECT_EQ(Press(state, TerminalKeys::Character('n')).kind, Kind::None);
    EXPECT_EQ(state.CurrentMode(), Mode::List);
    EXPECT_EQ(state.Message(), "Cancelled; nothing was sent to the server.");

    Press(state, TerminalKeys::Character('x'));
    // A key that is neither yes nor no leaves the question up.
    EXPECT_EQ(Press(state, TerminalKeys::Character('e')).kind, Kind::None);
    EXPECT_EQ(state.CurrentMode(), Mode::Confirm);
    // y returns a Run request that carries the verb, the row's key (the full path) and the tab.
    const TerminalState::Request run = Press(state, TerminalKeys::Character('y'));
    ASSERT_EQ(run.kind, Kind::Run);
    EXPECT_EQ(run.command.verb, ConsoleCommand::Verb::Stop);
    EXPECT_EQ(run.command.key, "C:\\P\\b.prc");
    EXPECT_EQ(run.command.tab, Tab::Periodic);
}

TEST_F(TerminalViewLogic, EachCommandKeyAsksOnlyWhereTheWindowOffersIt) {
    struct Case {
        char tab;
        char key;
        std::string question;  // empty: refused with a message
    };
    // An empty question means refused with a message: clients have no x, the debug list has
    // neither k nor e, periodic processes have no k, asynchronous ones no e, and there k and x
    // both stop.
    const std::vector<Case> cases = {
        {'1', 'k', "Disconnect client 1 (alice)?  y/n"},
        {'1', 'x', ""},
        {'2', 'k', ""},
        {'2', 'e', ""},
        {'3', 'e', "Enable periodic process C:\\P\\a.prc?  y/n"},
        {'3', 'd', "Disable periodic process C:\\P\\a.prc?  y/n"},
        {'3', 'k', ""},
        {'4', 'k', "Stop asynchronous process 1001?  y/n"},
        {'4', 'x', "Stop asynchronous process 1001?  y/n"},
        {'4', 'e', ""},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so no mode or tab carries over.
        TerminalState state;
        Press(state, TerminalKeys::Character(c.tab));
        Press(state, TerminalKeys::Character(c.key));
        if (c.question.empty()) {
            EXPECT_EQ(state.CurrentMode(), Mode::List) << c.tab << c.key;
            EXPECT_FALSE(state.Message().empty()) << c.tab << c.key;
        } else {
            EXPECT_EQ(state.Question(), c.question) << c.tab << c.key;
        }
    }

    // The monitor's own session is never offered for disconnecting; nothing is without a
    // connection.
    TerminalState own;
    // End selects the last client row, the monitor's own session in this page order.
    Press(own, TerminalKeys::Character('1'));
    Press(own, Special(Key::End));
    Press(own, TerminalKeys::Character('k'));
    EXPECT_EQ(own.CurrentMode(), Mode::List);
    EXPECT_EQ(own.Message(), "The monitor does not disconnect its own session.");
    TerminalState offline;
    // Without a connection x does not open a question.
    Press(offline, TerminalKeys::Character('3'), false);
    Press(offline, TerminalKeys::Character('x'), false);
    EXPECT_EQ(offline.CurrentMode(), Mode::List);
}

TEST_F(TerminalViewLogic, PageCommandsAskWithTheirTargetWhereTheWindowOffersThem) {
    struct Case {
        char tab;
        std::string filter;
        char key;
        bool outputToFile;
        std::string question;  // empty: runs at once, or is refused when command is 0
        CommandId command;
    };
    // A CommandId of 0 marks the cases expected to be refused.
    const CommandId none = static_cast<CommandId>(0);
    // "a.prc" matches one of the three periodic rows, so two are hidden; "message 1" matches one
    // of the five messages, so four are hidden; C needs output to a file and names it from the
    // context.
    const std::vector<Case> cases = {
        {'3', "", 'S', false, "Stop every periodic process on the server (3 listed)?  y/n",
         kCmdStopAllProcesses},
        // The filter hides rows, the command still reaches them: the question says so.
        {'3', "a.prc", 'E', false,
         "Enable every periodic process on the server (3 listed, 2 of them hidden by the "
         "filter)?  y/n",
         kCmdEnableAllProcesses},
        {'3', "", 'D', false, "Disable every periodic process on the server (3 listed)?  y/n",
         kCmdDisableAllProcesses},
        {'3', "", 'P', false, "", kCmdRefreshProcessList},
        {'4', "", 'P', false, "", kCmdRefreshProcessList},
        {'4', "", 'W', false, "", kCmdFilterWaiting},
        {'4', "", 'F', false, "", kCmdFilterFailed},
        {'2', "message 1", 'c', false,
         "Clear the debug list (5 messages, 4 of them hidden by the filter)?  y/n",
         kCmdClearMessages},
        {'2', "", 'C', true,
         "Clear the debug list (5 messages) and empty the output file out.log?  y/n",
         kCmdClearMessagesAndFile},
        {'1', "", 'o', false, "", kCmdOutputMessages},
        // Not on this page, or not without an output file.
        {'2', "", 'C', false, "", none},
        {'1', "", 'S', false, "", none},
        {'2', "", 'P', false, "", none},
        {'3', "", 'W', false, "", none},
    };
    for (const Case& c : cases) {
        TerminalState state;
        TerminalState::Context context = Context();
        context.outputToFile = c.outputToFile;
        context.outputFile = "out.log";
        // A local press, since this context differs from the fixture's by its output-file fields.
        auto press = [&](TerminalKeys::Press key) {
            state.Update(context.pages);
            return state.Handle(key, context);
        };
        press(TerminalKeys::Character(c.tab));
        if (!c.filter.empty()) {
            press(TerminalKeys::Character('/'));
            for (char typed : c.filter) {
                press(TerminalKeys::Character(typed));
            }
            // Enter closes the filter and keeps its text.
            press(Special(Key::Enter));
        }
        const std::string label = std::string(1, c.tab) + c.key;
        TerminalState::Request request = press(TerminalKeys::Character(c.key));
        // Both kinds of refusal, no such command and no selected row, give the same message.
        if (c.command == none) {
            EXPECT_EQ(request.kind, Kind::None) << label;
            EXPECT_EQ(state.CurrentMode(), Mode::List) << label;
            EXPECT_EQ(state.Message(),
                      "Not available here: this page has no such command, or "
                      "no row is selected.")
                << label;
            continue;
        }
        if (!c.question.empty()) {
            EXPECT_EQ(request.kind, Kind::None) << label;
            ASSERT_EQ(state.CurrentMode(), Mode::Confirm) << label;
            EXPECT_EQ(state.Question(), c.question) << label;
            request = press(TerminalKeys::Character('y'));
        }
        ASSERT_EQ(request.kind, Kind::Run) << label;
        ASSERT_TRUE(request.command.page) << label;
        EXPECT_EQ(*request.command.page, c.command) << label;
        // The command's tab index equals the typed digit minus '1'.
        EXPECT_EQ(TabIndex(request.command.tab), c.tab - '1') << label;
    }

    // Nothing goes to a broker that is not there; the list's own commands still work.
    TerminalState offline;
    // Without a connection the server command S is refused, while c, which clears the local debug
    // list, still asks.
    Press(offline, TerminalKeys::Character('3'), false);
    Press(offline, TerminalKeys::Character('S'), false);
    EXPECT_EQ(offline.CurrentMode(), Mode::List);
    Press(offline, TerminalKeys::Character('2'), false);
    Press(offline, TerminalKeys::Character('c'), false);
    EXPECT_EQ(offline.CurrentMode(), Mode::Confirm);
}

TEST_F(TerminalViewLogic, TheHelpScrollsOnAShortTerminalAndAnyOtherKeyClosesIt) {
    TerminalState state;
    Press(state, TerminalKeys::Character('?'));
    ASSERT_EQ(state.CurrentMode(), Mode::Help);
    const std::string first = Layout(state, 80, 24, Connected());
    EXPECT_NE(first.find("Keys of the terminal view"), std::string::npos);
    // End jumps to the help's last lines, so on 24 rows its title has scrolled out.
    Press(state, Special(Key::End));
    EXPECT_EQ(state.CurrentMode(), Mode::Help);
    const std::string last = Layout(state, 80, 24, Connected());
    EXPECT_EQ(last.find("Keys of the terminal view"), std::string::npos) << last;
    EXPECT_NE(last.find("turn the output of debug messages"), std::string::npos) << last;
    // Any key without a meaning in the help closes it.
    Press(state, TerminalKeys::Character('z'));
    EXPECT_EQ(state.CurrentMode(), Mode::List);
}

TEST_F(TerminalViewLogic, StartAsksForAPathThenNamesIt) {
    TerminalState state;
    Press(state, TerminalKeys::Character('3'));
    Press(state, TerminalKeys::Character('s'));
    ASSERT_EQ(state.CurrentMode(), Mode::Prompt);
    // The typed text is C:\R\nx; the backspace below removes the x.
    Type(state, "C:\\R\\nx");
    Press(state, Special(Key::Backspace));
    Press(state, Special(Key::Enter));
    EXPECT_EQ(state.Question(), "Start periodic process C:\\R\\n?  y/n");
    const TerminalState::Request run = Press(state, TerminalKeys::Character('y'));
    EXPECT_EQ(run.kind, Kind::Run);
    EXPECT_EQ(run.command.verb, ConsoleCommand::Verb::Start);
    EXPECT_EQ(run.command.key, "C:\\R\\n");

    // An empty path starts nothing.
    Press(state, TerminalKeys::Character('s'));
    // Enter with nothing typed starts nothing and returns to the list.
    EXPECT_EQ(Press(state, Special(Key::Enter)).kind, Kind::None);
    EXPECT_EQ(state.CurrentMode(), Mode::List);
}

TEST_F(TerminalViewLogic, TheFilterFollowsEachKeyAndEscapeGivesTheOldOneBack) {
    TerminalState state;
    Press(state, TerminalKeys::Character('/'));
    // "car" matches only carol, and the rows change with each key before Enter.
    Type(state, "car");
    EXPECT_EQ(state.List(Tab::Clients).Shown().size(), 1u);
    Press(state, Special(Key::Enter));
    EXPECT_EQ(state.CurrentMode(), Mode::List);
    EXPECT_EQ(state.List(Tab::Clients).Filter().Text(), "car");

    Press(state, TerminalKeys::Character('/'));
    Press(state, Special(Key::Backspace));
    Press(state, Special(Key::Backspace));
    EXPECT_EQ(state.List(Tab::Clients).Shown().size(), 2u);  // "c": carol, monitor... not alice
    // Escape brings back the filter held before editing began, "car", not the edited "c".
    Press(state, Special(Key::Escape));
    EXPECT_EQ(state.List(Tab::Clients).Filter().Text(), "car");
    EXPECT_EQ(state.List(Tab::Clients).Shown().size(), 1u);
    // Each page keeps its own filter.
    Press(state, TerminalKeys::Character('3'));
    // The periodic page never had a filter, so all three rows show.
    EXPECT_EQ(state.List(Tab::Periodic).Shown().size(), 3u);
}

TEST_F(TerminalViewLogic, TheDebugListFollowsTheNewestUntilTheReaderMovesOrPauses) {
    TerminalState state;
    Press(state, TerminalKeys::Character('2'));
    // The message is added after the tab is shown; while following, Update moves the selection to
    // the newest row, read in column 2.
    AddMessage("newest", 0);
    state.Update(Context().pages);
    ASSERT_TRUE(state.List(Tab::Debug).SelectedRow());
    EXPECT_EQ(debugSource_.Text(*state.List(Tab::Debug).SelectedRow(), 2), "newest");

    // Moving stops following, so the held row stays selected when a newer message arrives.
    Press(state, Special(Key::Down));
    EXPECT_FALSE(state.List(Tab::Debug).Following());
    const std::string held = state.List(Tab::Debug).SelectedKey();
    AddMessage("newer still", 0);
    state.Update(Context().pages);
    EXPECT_EQ(state.List(Tab::Debug).SelectedKey(), held);

    // p follows again and jumps to the newest message.
    Press(state, TerminalKeys::Character('p'));
    EXPECT_TRUE(state.List(Tab::Debug).Following());
    EXPECT_EQ(debugSource_.Text(*state.List(Tab::Debug).SelectedRow(), 2), "newer still");
}

TEST_F(TerminalViewLogic, TheLayoutFillsTheTerminalWithHeaderTabsListStatusAndKeys) {
    TerminalState state;
    for (const auto& [width, height] : {std::pair{80, 24}, std::pair{200, 60}}) {
        TerminalScreen screen;
        state.Update(Context().pages);
        screen = TerminalLayout::Build(width, height, Connected(), state, Context().pages);
        ASSERT_EQ(static_cast<int>(screen.lines.size()), height);
        std::istringstream lines(screen.PlainText());
        std::string line;
        int index = 0;
        while (std::getline(lines, line)) {
            // Width counts terminal cells, not bytes, and no line may be wider than the terminal.
            EXPECT_LE(TerminalLayout::Width(line), width) << index << ": " << line;
            ++index;
        }
        const std::string text = screen.PlainText();
        const std::string header =
            " broker.example:7250  logged on  4 client(s)  refreshed 10:42:03, updated 4 s ago";
        // The header is compared up to the width: at 80 columns only its first 80 characters are
        // expected, and at 200 substr gives the whole header.
        EXPECT_EQ(text.rfind(header.substr(0, static_cast<std::size_t>(width)), 0), 0u) << text;
        EXPECT_NE(text.find("[1 Clients]"), std::string::npos);
        // Four clients give "4 rows" at the start of a line.
        EXPECT_NE(text.find("\n 4 rows  "), std::string::npos);
        // Columns that do not fit are counted before the engine's status.
        EXPECT_NE(
            text.find(width < 100 ? " columns off screen" : " 4 rows  |  Client and periodic"),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("k disconnect"), std::string::npos);
        EXPECT_EQ(screen.lines[3].pieces[0].style, TerminalScreen::Style::Selected);
    }
    // Too small for anything but it still lays out without a fault.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{0, 0}}) {
        // Sizes too small to draw anything, 0 by 0 among them, must still give at most height
        // lines.
        const TerminalScreen tiny =
            TerminalLayout::Build(width, height, Connected(), state, Context().pages);
        EXPECT_LE(static_cast<int>(tiny.lines.size()), height);
    }
}

TEST_F(TerminalViewLogic, TheLayoutTintsRowsByStateAndMarksTheSortColumn) {
    TerminalState state;
    Press(state, TerminalKeys::Character('3'));
    // '>' sorts by the first column, ascending, and marks its heading with ^.
    Press(state, TerminalKeys::Character('>'));
    state.Update(Context().pages);
    const TerminalScreen screen =
        TerminalLayout::Build(100, 12, Connected(), state, Context().pages);
    EXPECT_EQ(screen.lines[2].pieces[0].text.rfind("Process^", 0), 0u);
    // a.prc selected; b.prc disabled: held; c.prc idle.
    EXPECT_EQ(screen.lines[3].pieces[0].style, TerminalScreen::Style::Selected);
    // In name order the rows are a, b, c: a.prc takes the selected style, disabled b.prc is Held,
    // and c.prc with no flags is Normal.
    EXPECT_EQ(screen.lines[4].pieces[0].style, TerminalScreen::Style::Held);
    EXPECT_EQ(screen.lines[5].pieces[0].style, TerminalScreen::Style::Normal);
}

// Sets the characters' locale for a test and puts the old one back.
class CharacterLocale {
  public:
    // setlocale with nullptr only queries; the answer is copied into a string because the next
    // setlocale call may overwrite what the returned pointer points to.
    explicit CharacterLocale(const char* name) : before_(std::setlocale(LC_CTYPE, nullptr)) {
        set_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // Puts the earlier locale back on destruction, also when the test skips or fails.
    ~CharacterLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
    // Reports whether the requested locale exists on this machine.
    bool Set() const { return set_; }

  private:
    std::string before_;
    bool set_ = false;
};

TEST(TerminalLayoutWidth, WideCharactersTakeTwoCellsMarksNoneAndNothingIsSplit) {
    CharacterLocale locale("C.UTF-8");
    if (!locale.Set()) {
        GTEST_SKIP() << "no UTF-8 locale";
    }
    // Utf8Terminal follows LC_CTYPE, which was just set.
    ASSERT_TRUE(TerminalLayout::Utf8Terminal());
    const std::string cjk = "\u65e5\u672c\u8a9e";  // three wide characters
    const std::string accent = "e\u0301";          // e and a combining acute
    const std::string emoji = "\U0001F600";
    struct Case {
        std::string text;
        int width;
        bool right;
        std::string fitted;
    };
    // Each case gives text, width in cells, right alignment (blanks go on the left) and the
    // expected result.
    const std::vector<Case> cases = {
        {cjk, 6, false, cjk},
        // The third character would need two cells: it is left out, a blank takes its place.
        {cjk, 5, false, "\u65e5\u672c "},
        {cjk, 5, true, " \u65e5\u672c"},
        {cjk, 1, false, " "},
        {accent + "x", 1, false, accent},
        {accent + accent, 3, false, accent + accent + " "},
        {"a" + emoji + "b", 2, false, "a "},
        {"a" + emoji + "b", 4, false, "a" + emoji + "b"},
    };
    for (const Case& c : cases) {
        const std::string fitted = TerminalLayout::Fit(c.text, c.width, c.right);
        EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.width;
        // Whatever the text, Fit yields exactly the requested number of cells.
        EXPECT_EQ(TerminalLayout::Width(fitted), c.width) << c.text << " in " << c.width;
    }
    EXPECT_EQ(TerminalLayout::Width(cjk), 6);
    EXPECT_EQ(TerminalLayout::Width(accent), 1);
    EXPECT_EQ(TerminalLayout::Width(emoji), 2);
    EXPECT_EQ(TerminalLayout::ForScreen(cjk + accent, true), cjk + accent);

    // Not UTF-8: every character beyond ASCII is one '?'.
    CharacterLocale plain("C");
    ASSERT_FALSE(TerminalLayout::Utf8Terminal());
    // Without UTF-8 every non-ASCII character counts as one cell: three CJK characters, e and the
    // mark give 5.
    EXPECT_EQ(TerminalLayout::Width(cjk + accent), 5);
    EXPECT_EQ(TerminalLayout::ForScreen(cjk + accent, false), "???e?");
    // In this locale each CJK character takes one cell, so two of them fill a width of 2.
    EXPECT_EQ(TerminalLayout::Fit(cjk, 2), "\u65e5\u672c");
}

TEST_F(TerminalViewLogic, ColumnsStayAlignedWithWideCharactersAndMarksInCells) {
    CharacterLocale locale("C.UTF-8");
    if (!locale.Set()) {
        GTEST_SKIP() << "no UTF-8 locale";
    }
    // Names and texts of every width in the columns before and under the cut.
    const std::vector<std::u16string> names = {u"\u5c71\u7530\u592a\u90ce", u"Rene\u0301",
                                               u"\U0001F680ship", u"plain"};
    // The names mix wide CJK characters, a combining mark, an emoji outside the BMP and plain
    // ASCII.
    for (const std::u16string& name : names) {
        DebugMessagePage::Message message;
        message.clientName = WideString(name);
        message.clientId = 2;
        message.text = WideString(
            u"\u8b66\u544a\u8b66\u544a\u8b66\u544a\u8b66\u544a\u8b66\u544a "
            u"caf\u00e9 \u00e9\u0301 end of a long line");
        message.arrival = DateTime::FromUnixSeconds(1700000000);
        debug_.AddMessage(message, DebugMessagePage::Settings{});
    }
    TerminalState state;
    Press(state, TerminalKeys::Character('2'));
    const std::string time =
        debugSource_.Text(debug_.RowCount() - 1, DebugMessagePage::kTimeColumn);
    ASSERT_FALSE(time.empty());
    // Three widths, the last two one cell apart, all narrower than the message text, so the text
    // column is cut.
    for (int width : {80, 55, 54}) {
        state.Update(Context().pages);
        const TerminalScreen screen =
            TerminalLayout::Build(width, 24, Connected(), state, Context().pages);
        std::set<int> timeAt;
        // Skips the first three lines (header, tabs and column headings) and the bottom two.
        for (std::size_t i = 3; i < screen.lines.size() - 2; ++i) {
            const std::string line =
                screen.lines[i].pieces.empty() ? std::string() : screen.lines[i].pieces[0].text;
            if (line.empty()) {
                continue;
            }
            EXPECT_EQ(TerminalLayout::Width(line), width) << width << ": " << line;
            // Cut whole characters only: the line is still valid UTF-8 to the end.
            EXPECT_EQ(WideString::FromUtf8(line).ToNarrow(), line) << width << ": " << line;
            const std::size_t at = line.find(time);
            if (at != std::string::npos) {
                // The time's position in cells, not its byte offset, must be the same on every
                // row.
                timeAt.insert(TerminalLayout::Width(line.substr(0, at)));
            }
        }
        EXPECT_EQ(timeAt.size(), 1u) << width << " columns: the time column moves";
    }
}

TEST_F(TerminalViewLogic, NoConnectionShowsWhyAndTheLastDataOnAsking) {
    TerminalLayout::Facts facts = Connected();
    facts.connected = false;
    facts.state = "no connection";
    facts.connectionDetail =
        "The connection to broker.example:7250 was lost at 10:43:00: the connection was refused. "
        "Next try at 10:43:04.";
    facts.lastDataTime = "10:43:00";
    TerminalState state;
    std::string text = Layout(state, 120, 24, facts);
    EXPECT_NE(text.find("There is no connection to the server."), std::string::npos);
    EXPECT_NE(text.find("lost at 10:43:00"), std::string::npos);
    EXPECT_NE(text.find("r  Reconnect now"), std::string::npos);
    EXPECT_NE(text.find("l  Show the last data (as of 10:43:00)"), std::string::npos);
    // Until l is pressed the lists are hidden, so no client name shows.
    EXPECT_EQ(text.find("carol"), std::string::npos);

    // Offline, r returns a Reconnect request.
    EXPECT_EQ(Press(state, TerminalKeys::Character('r'), false).kind, Kind::Reconnect);
    // l shows the last data again, with a note of its time.
    Press(state, TerminalKeys::Character('l'), false);
    text = Layout(state, 120, 24, facts);
    EXPECT_NE(text.find("the lists show the last data received, as of 10:43:00"),
              std::string::npos);
    EXPECT_NE(text.find("carol"), std::string::npos);
    // Connected, r does nothing.
    EXPECT_EQ(Press(state, TerminalKeys::Character('r')).kind, Kind::None);
}

TEST_F(TerminalViewLogic, TheDetailOfAProcessShowsItsDocumentIndentedAndScrolls) {
    TerminalState state;
    Press(state, TerminalKeys::Character('4'));
    const TerminalState::Request request = Press(state, Special(Key::Enter));
    ASSERT_EQ(request.kind, Kind::Detail);
    EXPECT_EQ(request.row, 0);

    // The detail is built from the page row the request names.
    std::vector<std::string> lines = TerminalDetail::Process(async_, request.row);
    auto has = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("Process ID: 1001")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("line one"));
    EXPECT_TRUE(has("line two"));
    EXPECT_TRUE(has("Return value:"));
    EXPECT_TRUE(has("<r>"));
    EXPECT_TRUE(has("  <v a=\"1\">x</v>")) << ::testing::PrintToString(lines);

    // ShowDetail replaces the detail with 20 lines; with a detail height of 5, PageDown takes the
    // top from 0 to 4, and End gives 20 - 5 = 15, the last five lines.
    state.ShowDetail("1001", std::vector<std::string>(20, "line"));
    Press(state, Special(Key::PageDown));
    EXPECT_EQ(state.DetailTop(), 4);
    Press(state, Special(Key::End));
    EXPECT_EQ(state.DetailTop(), 15);
    Press(state, Special(Key::Escape));
    EXPECT_EQ(state.CurrentMode(), Mode::List);

    // A message from the broker cannot steer the terminal; its own line breaks stay.
    AddMessage("first\tcol\r\nsecond \x1b[2J", 0);
    // The tab becomes spaces up to the next stop ("first" plus three spaces), CR LF splits the
    // line, and the escape byte is shown as '?'.
    lines = TerminalDetail::Message(debug_, 0);
    EXPECT_TRUE(has("first   col")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("second ?[2J")) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace farweave
