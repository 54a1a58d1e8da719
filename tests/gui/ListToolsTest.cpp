#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <array>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "presentation/ListExport.h"
#include "session/CommandIds.h"
#include "support/CsvReader.h"
#include "support/PresentedText.h"
#include "ui/CActivityDock.h"
#include "ui/CFilterBar.h"
#include "ui/CListCommands.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/CPageCounts.h"
#include "ui/CValueFormatMenu.h"
#include "ui/ClientRateColumns.h"
#include "ui/Icons.h"
#include "ui/ValueFormat.h"
#include "ui/WindowSettings.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

constexpr Tab kClientTab = Tab::Clients;

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The window on a small simulated broker, refreshed once.
class ListToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        broker_ = std::make_unique<BrokerSimulator>(SmallWorld());
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        auto backend = std::make_unique<MemorySettingsBackend>();
        backend_ = backend.get();
        CMonitorSession::Options options;
        options.backend = std::move(backend);
        options.engine.commandLineServer = WideString(u"127.0.0.1");
        options.engine.commandLinePort = broker_->Port();
        options.boxResponder = [this](const BoxRequest& request) {
            ++boxes_;
            return QtViewHost::DefaultAnswer(request.buttons);
        };
        options.quit = [] {};
        session_ = std::make_unique<CMonitorSession>(std::move(options));
        frame_ = std::make_unique<CMainFrame>(*session_);
        frame_->Start();
        frame_->show();
        ASSERT_TRUE(
            PumpUntil([&] { return Engine().RefreshCycles() > 0 && !Engine().IsRetrieving(); }));
        ASSERT_GT(Engine().Clients().RowCount(), 3);
    }

    void TearDown() override {
        if (frame_) {
            frame_->Shutdown();
        }
        frame_.reset();
        session_.reset();
        broker_->Stop();
    }

    void ClickHeading(Tab tab, int column) {
        QHeaderView* header = List(tab).horizontalHeader();
        QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }

    static std::string ReadFile(const QString& path) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    MonitorEngine& Engine() { return frame_->Engine(); }
    CMonitorView& View() { return frame_->View(); }
    CFilterBar& Bar(Tab tab) { return *View().FilterBar(tab); }
    CListPageView& List(Tab tab) { return *View().PageView(tab); }

    void Type(Tab tab, const QString& text) {
        Bar(tab).TextBox()->setText(text);
        QCoreApplication::processEvents();
    }

    // Pushes count messages, level i % levels for the i-th, and waits until the page took all.
    void PushMessages(int count, std::uint32_t levels) {
        ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
        const std::uint64_t before = Received();
        for (int i = 0; i < count; ++i) {
            broker_->PushDebugMessage({u"importer", 7, static_cast<std::uint32_t>(i) % levels,
                                       u"message " + std::u16string(1, u'a' + i % 26)});
        }
        ASSERT_TRUE(PumpUntil([&] { return Received() == before + count; }));
    }
    std::uint64_t Received() {
        std::uint64_t sum = 0;
        for (std::uint64_t count : Engine().Debug().ReceivedByLevel()) {
            sum += count;
        }
        return sum;
    }

    // The page rows with the text in one of its cells, ignoring case, as a reader would count.
    std::vector<int> RowsContaining(const ListPage& page, const std::string& text) {
        std::vector<int> rows;
        for (int row = 0; row < page.RowCount(); ++row) {
            for (const std::string& cell : testing::CellTexts(page, row)) {
                if (Lower(cell).find(Lower(text)) != std::string::npos) {
                    rows.push_back(row);
                    break;
                }
            }
        }
        return rows;
    }

    std::unique_ptr<BrokerSimulator> broker_;
    MemorySettingsBackend* backend_ = nullptr;
    std::unique_ptr<CMonitorSession> session_;
    std::unique_ptr<CMainFrame> frame_;
    int boxes_ = 0;
};

TEST_F(ListToolsTest, TypingNarrowsTheRowsAndCountsThem) {
    const ClientListPage& page = Engine().Clients();
    const int all = page.RowCount();
    // A user name of one row, typed in another case: every row holding it stays, no other.
    std::string user = testing::CellText(page, 1, ClientListPage::kUserColumn).substr(0, 3);
    ASSERT_FALSE(user.empty());
    std::vector<int> expected = RowsContaining(page, user);
    Type(kClientTab, QString::fromStdString(user).toUpper());
    EXPECT_EQ(List(kClientTab).ShownPageRows(), expected);
    EXPECT_EQ(Bar(kClientTab).CountLabel()->text(),
              QStringLiteral("Shown %1 of %2").arg(expected.size()).arg(all));
    EXPECT_FALSE(Bar(kClientTab).ErrorMark()->isVisible());

    // One chosen column: the client id column alone, by a regular expression.
    std::string id = testing::CellText(page, 2, ClientListPage::kClientColumn);
    Bar(kClientTab).ColumnBox()->setCurrentIndex(1 + ClientListPage::kClientColumn);
    Type(kClientTab, QString::fromStdString("/^" + id + "$/"));
    EXPECT_EQ(List(kClientTab).ShownPageRows(), std::vector<int>{2});

    // Esc clears the box and every row shows again.
    Bar(kClientTab).TextBox()->setFocus();
    QTest::keyClick(Bar(kClientTab).TextBox(), Qt::Key_Escape);
    EXPECT_TRUE(Bar(kClientTab).TextBox()->text().isEmpty());
    EXPECT_EQ(List(kClientTab).ShownRowCount(), all);
}

TEST_F(ListToolsTest, AnExpressionThatDoesNotCompileShowsEveryRowAndSaysSo) {
    const int all = Engine().Clients().RowCount();
    for (const char* text : {"/a(/", "/[0-/", "/*/"}) {
        Type(kClientTab, QString::fromLatin1(text));
        EXPECT_EQ(List(kClientTab).ShownRowCount(), all) << text;
        EXPECT_TRUE(Bar(kClientTab).ErrorMark()->isVisible()) << text;
        EXPECT_FALSE(Bar(kClientTab).ErrorMark()->toolTip().isEmpty()) << text;
    }
    // While it is typed to an end that compiles, the mark goes.
    Type(kClientTab, QStringLiteral("/a(b)?/"));
    EXPECT_FALSE(Bar(kClientTab).ErrorMark()->isVisible());
}

TEST_F(ListToolsTest, CtrlEFocusesTheCurrentTabsFilterBox) {
    View().Tabs()->setCurrentIndex(1);
    frame_->activateWindow();
    QCoreApplication::processEvents();
    QTest::keyClick(frame_.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Bar(Tab::Debug).TextBox());
}

// No command acts on a row the person cannot see: a selected row the filter hides leaves the
// selection, and Disconnect has nothing to act on.
TEST_F(ListToolsTest, ARowTheFilterHidesLeavesTheSelection) {
    ClientListPage& page = Engine().Clients();
    CListPageView& list = List(kClientTab);
    list.selectionModel()->select(list.ViewIndex(0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.SelectedClientId());
    frame_->UpdateCommandUi();
    ASSERT_TRUE(frame_->Action(kCmdDisconnect)->isEnabled());

    std::string other = testing::CellText(page, page.RowCount() - 1, ClientListPage::kClientColumn);
    Bar(kClientTab).ColumnBox()->setCurrentIndex(1 + ClientListPage::kClientColumn);
    Type(kClientTab, QString::fromStdString("/^" + other + "$/"));
    ASSERT_EQ(list.ShownRowCount(), 1);
    EXPECT_FALSE(page.SelectedRow());
    frame_->UpdateCommandUi();
    EXPECT_FALSE(frame_->Action(kCmdDisconnect)->isEnabled());

    // A refresh that keeps the client by its key does not bring the hidden selection back.
    frame_->RunCommand(kCmdRefreshNow);
    const int cycles = Engine().RefreshCycles();
    ASSERT_TRUE(
        PumpUntil([&] { return Engine().RefreshCycles() > cycles && !Engine().IsRetrieving(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.SelectedRow());

    // Shown again, it is not selected again behind the person's back.
    Type(kClientTab, QString());
    EXPECT_FALSE(page.SelectedRow());
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());

    // A row picked in a filtered list is the page's row of that key, not the row at that place.
    Type(kClientTab, QString::fromStdString("/^" + other + "$/"));
    list.selectionModel()->select(list.model()->index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.SelectedRow());
    EXPECT_EQ(testing::CellText(page, *page.SelectedRow(), ClientListPage::kClientColumn), other);
}

// Find looks only among the messages the list shows.
TEST_F(ListToolsTest, FindPassesOverMessagesTheFilterHides) {
    constexpr Tab kDebugTab = Tab::Debug;
    PushMessages(6, 1);
    DebugMessagePage& page = Engine().Debug();
    ASSERT_EQ(page.RowCount(), 6);
    // "message a" .. "message f": the filter shows the ones ending in a, c and e.
    Type(kDebugTab, QStringLiteral("/message [ace]$/"));
    ASSERT_EQ(List(kDebugTab).ShownRowCount(), 3);
    page.ClearSelection();
    std::vector<std::string> found;
    while (std::optional<int> row = page.FindNext(WideString(u"message"), true, false)) {
        found.push_back(testing::CellText(page, *row, DebugMessagePage::kMessageColumn));
    }
    std::vector<std::string> shown;
    for (int row : List(kDebugTab).ShownPageRows()) {
        shown.push_back(testing::CellText(page, row, DebugMessagePage::kMessageColumn));
    }
    EXPECT_EQ(found, shown);
    page.ClearSelection();
    EXPECT_FALSE(page.FindNext(WideString(u"message b"), true, false));
    EXPECT_FALSE(page.FindNext(WideString(u"message b"), false, false));
}

// A new order is read from its top: the click shows the first rows, the selection stays.
TEST_F(ListToolsTest, AHeadingClickShowsTheTopOfTheListAndKeepsTheSelection) {
    frame_->resize(640, 300);
    QCoreApplication::processEvents();
    ClientListPage& page = Engine().Clients();
    CListPageView& list = List(kClientTab);
    Engine().Clients().SetSortState(ClientListPage::kAddressColumn, true);
    ClickHeading(kClientTab, ClientListPage::kClientColumn);
    ASSERT_EQ(Engine().Clients().SortColumn(), ClientListPage::kClientColumn);
    ASSERT_TRUE(Engine().Clients().SortAscending());
    ASSERT_GT(list.verticalScrollBar()->maximum(), 0) << "the list must not fit the window";
    list.selectionModel()->select(list.ViewIndex(0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.selectionModel()->setCurrentIndex(list.ViewIndex(0), QItemSelectionModel::NoUpdate);
    QCoreApplication::processEvents();
    const std::optional<std::uint32_t> selected = page.SelectedClientId();
    ASSERT_TRUE(selected);

    // Descending: the selected client goes to the bottom, out of sight.
    ClickHeading(kClientTab, ClientListPage::kClientColumn);
    PumpFor(50ms);
    ASSERT_TRUE(page.SelectedRow());
    EXPECT_EQ(list.ViewIndex(*page.SelectedRow()).row(), page.RowCount() - 1);
    EXPECT_EQ(page.SelectedClientId(), selected);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    EXPECT_EQ(list.rowAt(0), 0);
}

TEST_F(ListToolsTest, ExportWritesTheFilteredSortedRowsAsShown) {
    const ClientListPage& page = Engine().Clients();
    // Sorted by address, descending (two clicks), and filtered by the start of a user name.
    ClickHeading(kClientTab, ClientListPage::kAddressColumn);
    ClickHeading(kClientTab, ClientListPage::kAddressColumn);
    ASSERT_EQ(Engine().Clients().SortColumn(), ClientListPage::kAddressColumn);
    ASSERT_FALSE(Engine().Clients().SortAscending());
    std::string user = testing::CellText(page, 0, ClientListPage::kUserColumn).substr(0, 2);
    Type(kClientTab, QString::fromStdString(user));
    const std::vector<int> shown = List(kClientTab).ShownPageRows();
    ASSERT_FALSE(shown.empty());
    // Written in the order shown: by the sort rule, each row before the next.
    for (std::size_t line = 1; line < shown.size(); ++line) {
        EXPECT_LE(ClientListPage::CompareBy(page.SortColumn(), page.SortAscending(),
                                            *page.RowRecord(shown[line - 1]),
                                            *page.RowRecord(shown[line])),
                  0);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csvPath = dir.filePath(QStringLiteral("clients.csv"));
    ASSERT_TRUE(frame_->ListCommands().ExportCurrentList(csvPath));
    // The status line says what went where.
    EXPECT_EQ(frame_->MessagePane()->text(),
              QStringLiteral("Exported %1 rows to %2.").arg(shown.size()).arg(csvPath));
    std::optional<CsvRecords> records = ReadCsv(ReadFile(csvPath));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), shown.size() + 1);

    // Row by row and column by column: the display text (guarded against formulas) and, for
    // numbers and times, the raw value beside it.
    const std::vector<std::string>& headings = records->front();
    for (std::size_t line = 0; line < shown.size(); ++line) {
        const std::vector<std::string>& fields = (*records)[line + 1];
        ASSERT_EQ(fields.size(), headings.size());
        std::size_t field = 0;
        for (int column = 0; column < page.ColumnCount(); ++column) {
            ASSERT_LT(field, fields.size());
            EXPECT_EQ(fields[field++],
                      ListExport::GuardFormula(testing::CellText(page, shown[line], column)))
                << line << " " << column;
            ListPage::CellValue value = page.RawValue(shown[line], column);
            if (field < headings.size() && headings[field].ends_with(ListExport::kValueSuffix)) {
                EXPECT_EQ(fields[field++], ListExport::ValueText(value)) << line << " " << column;
            }
        }
        EXPECT_EQ(field, fields.size());
    }

    // The same rows as JSON, in the same order.
    const QString jsonPath = dir.filePath(QStringLiteral("clients.json"));
    ASSERT_TRUE(frame_->ListCommands().ExportCurrentList(jsonPath));
    nlohmann::json list = nlohmann::json::parse(ReadFile(jsonPath), nullptr, false);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), shown.size());
    const std::string idHeading = headings[0];
    for (std::size_t line = 0; line < shown.size(); ++line) {
        EXPECT_EQ(list[line][idHeading].get<std::string>(),
                  testing::CellText(page, shown[line], ClientListPage::kClientColumn));
    }
    EXPECT_EQ(boxes_, 0);
}

TEST_F(ListToolsTest, ExportToAFileThatCannotBeWrittenSaysSo) {
    EXPECT_FALSE(frame_->ListCommands().ExportCurrentList(
        QStringLiteral("/nonexistent-folder/clients.csv")));
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(frame_->MessagePane()->text(),
              QStringLiteral("The list was not exported to /nonexistent-folder/clients.csv."));
}

TEST_F(ListToolsTest, CopyAllVisibleRowsIsTabSeparatedWithHeadings) {
    const ClientListPage& page = Engine().Clients();
    std::string id = testing::CellText(page, 1, ClientListPage::kClientColumn);
    Bar(kClientTab).ColumnBox()->setCurrentIndex(1 + ClientListPage::kClientColumn);
    Type(kClientTab, QString::fromStdString("/^" + id + "$/"));
    frame_->ListCommands().CopyRowsAction()->trigger();
    QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);  // headings, the row, and the end of the last line
    EXPECT_TRUE(lines[2].isEmpty());
    QStringList headings = lines[0].split(QLatin1Char('\t'));
    QStringList cells = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), headings.size());
    EXPECT_EQ(cells[0].toStdString(), id);
    EXPECT_EQ(cells[ClientListPage::kAddressColumn].toStdString(),
              testing::CellText(page, 1, ClientListPage::kAddressColumn));
}

// The rate columns reach the copied text through their own formatting, not the page's cells.
TEST_F(ListToolsTest, CopiedRateColumnsHoldTheTextTheViewShows) {
    CListPageView& list = List(kClientTab);
    list.SetExtraColumnsShown(0xf);
    // A second refresh after the world moved gives the clients their rates.
    broker_->AdvanceWorld(std::chrono::seconds(5));
    Engine().RefreshAll();
    ASSERT_TRUE(PumpUntil([&] { return !Engine().IsRetrieving(); }));
    frame_->ListCommands().CopyRowsAction()->trigger();
    QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    const QStringList headings = lines[0].split(QLatin1Char('\t'));
    const int first = ClientListPage::kBytesReadRateColumn;
    ASSERT_EQ(headings.size(), first + ClientListPage::kRateColumns);
    EXPECT_EQ(headings[first], QStringLiteral("Bytes read/s"));
    const QAbstractItemModel& model = *list.model();
    ASSERT_EQ(lines.size(), model.rowCount() + 2);
    bool anyRate = false;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QStringList cells = lines[row + 1].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), headings.size());
        for (int column = first; column < headings.size(); ++column) {
            const QString shown = model.index(row, column).data().toString();
            EXPECT_EQ(cells[column], shown) << row << " " << column;
            anyRate = anyRate || !shown.isEmpty();
        }
    }
    EXPECT_TRUE(anyRate);
}

TEST_F(ListToolsTest, RateColumnsShowFromTheHeadingMenuSortAndAreRemembered) {
    CListPageView& list = List(kClientTab);
    const int first = ClientListPage::kBytesReadRateColumn;
    ASSERT_EQ(list.model()->columnCount(), first + ClientListPage::kRateColumns);
    EXPECT_EQ(list.model()->headerData(first, Qt::Horizontal).toString(),
              QStringLiteral("Bytes read/s"));
    // Hidden at first; the page's own columns cannot be hidden from the menu.
    EXPECT_EQ(list.ExtraColumnsShown(), 0u);
    std::unique_ptr<QMenu> menu = list.MakeHeadingMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), ClientListPage::kRateColumns);

    menu->actions()[0]->setChecked(true);
    menu->actions()[2]->setChecked(true);
    EXPECT_FALSE(list.horizontalHeader()->isSectionHidden(first));
    EXPECT_TRUE(list.horizontalHeader()->isSectionHidden(first + 1));
    EXPECT_EQ(WindowSettings(*backend_).Number(WindowSettings::kRateColumnsName), 0b101);

    // One click on a rate heading sorts by it. The rate sort is stored under a value of its
    // own: the stored "Sorting" column keeps the page's own column.
    const int ownColumn = Engine().Clients().SortColumn();
    ClickHeading(kClientTab, first + 2);
    EXPECT_EQ(Engine().Clients().RateSortColumn(), first + 2);
    EXPECT_EQ(Engine().Clients().SortColumn(), ownColumn);
    EXPECT_EQ(list.horizontalHeader()->sortIndicatorSection(), first + 2);
    EXPECT_EQ(WindowSettings(*backend_).Number(WindowSettings::kRateSortingName), 2);

    // A window made over the same settings shows the same columns, sorted by the same rate.
    list.SetExtraColumnsShown(0);
    Engine().Clients().SetSortState(ownColumn, Engine().Clients().SortAscending());
    list.ShowSortIndicator(ownColumn, true);
    ClientRateColumns::Remember(list, *backend_);
    EXPECT_EQ(list.ExtraColumnsShown(), 0b101u);
    EXPECT_EQ(Engine().Clients().RateSortColumn(), first + 2);
    EXPECT_EQ(list.horizontalHeader()->sortIndicatorSection(), first + 2);

    // An own column ends the rate sort, and that is stored too.
    ClickHeading(kClientTab, ClientListPage::kLocksColumn);
    EXPECT_FALSE(Engine().Clients().RateSortColumn());
    EXPECT_EQ(Engine().Clients().SortColumn(), ClientListPage::kLocksColumn);
    EXPECT_EQ(WindowSettings(*backend_).Number(WindowSettings::kRateSortingName), -1);
}

TEST_F(ListToolsTest, LevelCountsAfterTrimmingAndQuickTogglesThatLeaveTheSettingAlone) {
    Engine().Settings().MaxMessages = 20;
    const std::int32_t filtering = Engine().Settings().Filtering;
    PushMessages(30, 3);
    const DebugMessagePage& page = Engine().Debug();
    ASSERT_LE(page.RowCount(), 20);
    auto* counts = frame_->findChild<CPageCounts*>();
    ASSERT_NE(counts, nullptr);
    counts->Update();

    // Received counts every message taken; shown counts the rows left after trimming.
    std::array<int, CPageCounts::kLevelSlots> rows{};
    for (int row = 0; row < page.RowCount(); ++row) {
        ++rows[PageCounts::LevelSlot(*page.RowLevel(row))];
    }
    for (std::size_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(counts->LevelToggle(slot)->text(), QStringLiteral("%1/10").arg(rows[slot]))
            << slot;
    }
    EXPECT_EQ(counts->LevelToggle(3)->text(), QStringLiteral("0/0"));
    EXPECT_TRUE(counts->StatusLabel()->text().contains(QStringLiteral("%1/10").arg(rows[1])));

    // Hiding a level hides its rows in the list only: the page and its setting stay.
    const int all = page.RowCount();
    counts->LevelToggle(1)->click();
    EXPECT_EQ(List(Tab::Debug).ShownRowCount(), all - rows[1]);
    for (int pageRow : List(Tab::Debug).ShownPageRows()) {
        EXPECT_NE(*page.RowLevel(pageRow), 1u);
    }
    EXPECT_EQ(page.RowCount(), all);
    EXPECT_EQ(Engine().Settings().Filtering, filtering);
    // Messages that come while it is hidden stay hidden; shown again, all rows are back.
    PushMessages(3, 3);
    EXPECT_EQ(
        List(Tab::Debug).ShownRowCount(), page.RowCount() - [&] {
            int hidden = 0;
            for (int row = 0; row < page.RowCount(); ++row) {
                hidden += *page.RowLevel(row) == 1u ? 1 : 0;
            }
            return hidden;
        }());
    counts->LevelToggle(1)->click();
    EXPECT_EQ(List(Tab::Debug).ShownRowCount(), page.RowCount());
}

TEST_F(ListToolsTest, ProcessCountsBesideTheirLists) {
    auto* counts = frame_->findChild<CPageCounts*>();
    ASSERT_NE(counts, nullptr);
    counts->Update();
    const PageCounts::Periodic periodic = PageCounts::PeriodicStates(Engine().Periodic());
    EXPECT_EQ(counts->PeriodicLabel()->text(),
              QStringLiteral("Running %1 \u00b7 Disabled %2 \u00b7 Failed %3 of %4")
                  .arg(periodic.running)
                  .arg(periodic.disabled)
                  .arg(periodic.failed)
                  .arg(periodic.total));
    EXPECT_EQ(periodic.total, static_cast<std::size_t>(Engine().Periodic().RowCount()));
    const PageCounts::AsyncStates states = PageCounts::AsyncByState(Engine().Async());
    EXPECT_TRUE(counts->AsyncLabel()->text().startsWith(
        QStringLiteral("Waiting %1 \u00b7 Running %2").arg(states[1]).arg(states[2])));
}

TEST_F(ListToolsTest, TheActivityPanelIsHiddenAtFirstChartsWhatCameAndKeepsItsPlace) {
    auto* dock = frame_->findChild<CActivityDock*>();
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isVisible());
    QAction* show = dock->toggleViewAction();
    EXPECT_EQ(show->text(), QStringLiteral("&Activity"));

    // A refresh and a batch of messages go into the trends.
    Engine().RefreshAll();
    ASSERT_TRUE(PumpUntil([&] { return !Engine().IsRetrieving(); }));
    dock->RecordRefreshIfNew();
    PushMessages(6, 2);
    const ActivityTrends& trends = dock->Trends();
    ASSERT_TRUE(trends.Of(ActivityTrends::kClientsConnected).Latest());
    EXPECT_EQ(trends.Of(ActivityTrends::kClientsConnected).Latest()->value,
              Engine().Clients().AppliedCount());
    double messages = 0;
    for (std::uint32_t level = 0; level < 2; ++level) {
        for (const auto& sample : trends.Of(ActivityTrends::DebugLevelSeries(level))
                                      .Samples(ActivityTrends::Clock::now())) {
            messages += sample.value * 1.0;  // one-second buckets: messages per second
        }
    }
    EXPECT_DOUBLE_EQ(messages, 6.0);

    show->trigger();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_GT(dock->PointCount(CActivityDock::kClients, 0), 0);
    EXPECT_GT(dock->PointCount(CActivityDock::kDebug, 0), 0);
    // Shown, moved to the bottom: both remembered, and read back as they were.
    frame_->addDockWidget(Qt::BottomDockWidgetArea, dock);
    std::optional<std::string> stored =
        WindowSettings(*backend_).Text(WindowSettings::kActivityPanelName);
    ASSERT_TRUE(stored);
    EXPECT_EQ(QString::fromStdString(*stored), dock->PlaceText());
    EXPECT_TRUE(stored->starts_with("1," + std::to_string(int(Qt::BottomDockWidgetArea)) + ",0,"));
    show->trigger();
    dock->ApplyPlace(QString::fromStdString(*stored));
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(frame_->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    // A stored text that is not a place changes nothing.
    for (const char* bad : {"", "1,2,3", "1,99,0,0,0,10,10", "x,8,0,0,0,10,10"}) {
        dock->ApplyPlace(QString::fromLatin1(bad));
        EXPECT_TRUE(dock->isVisible()) << bad;
        EXPECT_EQ(frame_->dockWidgetArea(dock), Qt::BottomDockWidgetArea) << bad;
    }
}

// The most frequent strong hue of an image, in degrees; -1 for none.
int MainHue(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage();
    std::array<int, 36> bins{};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > 200 && colour.hsvSaturationF() > 0.4 && colour.valueF() > 0.3) {
                ++bins[static_cast<std::size_t>(colour.hsvHue() / 10)];
            }
        }
    }
    auto most = std::max_element(bins.begin(), bins.end());
    return *most == 0 ? -1 : static_cast<int>(most - bins.begin()) * 10 + 5;
}

int HueDistance(int one, int other) {
    const int apart = std::abs(one - other) % 360;
    return std::min(apart, 360 - apart);
}

// The panel speaks as the lists do: a level or a state has the same word and colour in both,
// no legend is cut, bytes carry the units View > Values asks for, and the panel leaves the
// list most of the window.
TEST_F(ListToolsTest, TheActivityPanelHasTheListsWordsColoursAndUnits) {
    auto* dock = frame_->findChild<CActivityDock*>();
    ASSERT_NE(dock, nullptr);
    frame_->resize(900, 600);
    QCoreApplication::processEvents();
    const int filterBefore = Bar(kClientTab).TextBox()->width();
    dock->toggleViewAction()->trigger();
    PumpFor(100ms);
    ASSERT_TRUE(dock->isVisible());
    EXPECT_LE(dock->width(), frame_->width() / 3 + 1);
    EXPECT_GE(Bar(kClientTab).TextBox()->width(), filterBefore / 2);

    struct Case {
        CActivityDock::Chart chart;
        int line;
        QString word;
        QIcon icon;
    };
    std::vector<Case> cases;
    const char* levelWords[] = {"Success", "Info", "Warning", "Error", "Fatal errors"};
    for (int level = 0; level < 5; ++level) {
        cases.push_back({CActivityDock::kDebug, level, Q(levelWords[level]), LevelIcon(level)});
    }
    const std::pair<std::int32_t, const char*> states[] = {
        {AsyncProcessPage::kWaiting, "filter-waiting"},
        {AsyncProcessPage::kRunning, "filter-running"},
        {AsyncProcessPage::kComplete, "filter-completed"},
        {AsyncProcessPage::kError, "filter-failed"}};
    for (int line = 0; line < 4; ++line) {
        cases.push_back(
            {CActivityDock::kAsync, line,
             QString::fromStdU16String(AsyncProcessPage::StateWord(states[line].first).Text()),
             SvgIcon(Q(states[line].second))});
    }
    for (const Case& c : cases) {
        const std::string name = c.word.toStdString();
        EXPECT_EQ(dock->LineName(c.chart, c.line), c.word);
        const int hue = MainHue(c.icon);
        ASSERT_GE(hue, 0) << name;
        EXPECT_LE(HueDistance(dock->LineColour(c.chart, c.line).hsvHue(), hue), 20) << name;
    }
    // Every legend shows its words whole.
    for (CActivityDock::Chart chart :
         {CActivityDock::kBytes, CActivityDock::kDebug, CActivityDock::kAsync}) {
        QWidget* legend = dock->Legend(chart);
        ASSERT_NE(legend, nullptr);
        for (QLabel* label : legend->findChildren<QLabel*>()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            EXPECT_TRUE(label->isVisible());
        }
    }

    // 4 MiB a second in and out, in the units the lists use when asked.
    ActivityTrends::RefreshFigures figures;
    figures.clientsConnected = 1;
    figures.rates.clientsWithRate = 1;
    figures.rates.sum.bytesReadPerSecond = 4189829.0;
    figures.rates.sum.bytesWrittenPerSecond = 4189829.0;
    dock->Trends().RecordRefresh(ActivityTrends::Clock::now(), figures);
    auto* menu = frame_->findChild<CValueFormatMenu*>();
    ASSERT_NE(menu, nullptr);
    menu->SetOptions({});
    dock->Redraw();
    QStringList labels = dock->ValueLabels(CActivityDock::kBytes);
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels.front(), Q("0"));
    // As the rate columns show bytes a second.
    EXPECT_EQ(labels.back(), ClientRateColumns::RateText(4189829.0 * 1.1));
    menu->ByteUnitsAction()->trigger();
    dock->Redraw();
    labels = dock->ValueLabels(CActivityDock::kBytes);
    ASSERT_EQ(labels.size(), 3);
    EXPECT_TRUE(labels.back().endsWith(Q(" MiB"))) << labels.back().toStdString();
    EXPECT_EQ(labels.back(), ValueFormat::ByteText(4189829.0 * 1.1));
    menu->SetOptions({});
}

TEST_F(ListToolsTest, RowsAreTintedByStateInColoursThatKeepTheTextLegible) {
    PushMessages(5, 5);
    const DebugMessagePage& debug = Engine().Debug();
    CListPageModel& debugModel = *View().PageModel(Tab::Debug);
    for (int row = 0; row < debug.RowCount(); ++row) {
        bool tinted = debugModel.index(row, 2).data(Qt::BackgroundRole).isValid();
        EXPECT_EQ(tinted, *debug.RowLevel(row) >= 3) << *debug.RowLevel(row);
    }
    const AsyncProcessPage& async = Engine().Async();
    CListPageModel& asyncModel = *View().PageModel(Tab::Async);
    for (int row = 0; row < async.RowCount(); ++row) {
        std::optional<std::int32_t> state = async.RowRecord(row)->state;
        bool expected =
            state && (*state == AsyncProcessPage::kError || *state == AsyncProcessPage::kRunning);
        EXPECT_EQ(asyncModel.index(row, 0).data(Qt::BackgroundRole).isValid(), expected) << row;
    }
    const PeriodicProcessPage& periodic = Engine().Periodic();
    CListPageModel& periodicModel = *View().PageModel(Tab::Periodic);
    for (int row = 0; row < periodic.RowCount(); ++row) {
        PageCounts::PeriodicFlags flags = PageCounts::PeriodicFlagsOf(periodic, row);
        EXPECT_EQ(periodicModel.index(row, 0).data(Qt::BackgroundRole).isValid(),
                  flags.failed || flags.disabled || flags.running)
            << row;
    }
    // Every tint on a light and on a dark palette: distinct from the base, text legible on it.
    for (const QPalette& palette : {QPalette(QColor(0xf0, 0xf0, 0xf0)), DarkPalette()}) {
        const QColor text = palette.color(QPalette::Text);
        for (RowTints::Tint tint : {RowTints::kError, RowTints::kHeld, RowTints::kActive}) {
            QColor colour = RowTints::Background(tint, palette);
            EXPECT_NE(colour, palette.color(QPalette::Base)) << tint;
            EXPECT_GE(ContrastRatio(colour, text), 4.5) << tint;
        }
        EXPECT_NE(RowTints::Background(RowTints::kError, palette),
                  RowTints::Background(RowTints::kHeld, palette));
    }
}

TEST_F(ListToolsTest, ValueFormatsChangeWhatTheListShowsAndNotThePagesTexts) {
    PushMessages(2, 1);
    auto* menu = frame_->findChild<CValueFormatMenu*>();
    ASSERT_NE(menu, nullptr);
    const ClientListPage& page = Engine().Clients();
    CListPageModel& clients = *View().PageModel(kClientTab);
    const int bytes = ClientListPage::kBytesWrittenColumn;
    const std::string pageText = testing::CellText(page, 0, bytes);
    const auto raw = std::get<std::int64_t>(page.RawValue(0, bytes));

    // The menu's item stores the choice under the window's own value name.
    menu->SeparatorsAction()->trigger();
    EXPECT_EQ(WindowSettings(*backend_).Number(WindowSettings::kValueFormatName), 1);
    EXPECT_EQ(clients.index(0, bytes).data().toString(), QLocale().toString(qlonglong(raw)));
    // The client id is a name, not an amount.
    EXPECT_EQ(clients.index(0, 0).data().toString().toStdString(), testing::CellText(page, 0, 0));

    menu->ByteUnitsAction()->trigger();
    EXPECT_EQ(clients.index(0, bytes).data().toString(), ValueFormat::ByteText(double(raw)));

    menu->TimesAction(ValueFormat::Times::IsoMilliseconds)->trigger();
    const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));
    const QRegularExpression isoMs(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    const QString connected = clients.index(0, ClientListPage::kConnectedColumn).data().toString();
    EXPECT_TRUE(iso.match(connected).hasMatch()) << connected.toStdString();
    const QString arrival = View().PageModel(Tab::Debug)->index(0, 1).data().toString();
    EXPECT_TRUE(isoMs.match(arrival).hasMatch()) << arrival.toStdString();
    // A time's tooltip says how long ago it was.
    EXPECT_TRUE(View()
                    .PageModel(Tab::Debug)
                    ->index(0, 1)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("just now)")));

    // The pages' own texts, which the debug output file and the exports use, stay as they were.
    EXPECT_EQ(testing::CellText(page, 0, bytes), pageText);
    EXPECT_FALSE(
        isoMs.match(QString::fromStdString(testing::CellText(Engine().Debug(), 0, 1))).hasMatch());

    // Back to the defaults: the pages' texts again.
    menu->SetOptions({});
    EXPECT_EQ(clients.index(0, bytes).data().toString().toStdString(), pageText);
}

// With numbers in units the filter finds what the cells show, not the page's digits behind them.
TEST_F(ListToolsTest, TheFilterMatchesTheTextTheCellsShow) {
    auto* menu = frame_->findChild<CValueFormatMenu*>();
    ASSERT_NE(menu, nullptr);
    menu->ByteUnitsAction()->trigger();
    const CListPageModel& clients = *View().PageModel(kClientTab);
    const int bytes = ClientListPage::kBytesWrittenColumn;
    Bar(kClientTab).ColumnBox()->setCurrentIndex(1 + bytes);
    // A unit some cell shows, and the digits of one shown cell.
    const QString shown = clients.index(0, bytes).data().toString();
    const QString unit = shown.section(QLatin1Char(' '), -1);
    const QString digits = shown.section(QLatin1Char(' '), 0, 0);
    ASSERT_FALSE(unit.isEmpty());
    ASSERT_NE(shown.toStdString(), testing::CellText(Engine().Clients(), 0, bytes));
    for (const QString& text : {unit, digits}) {
        Type(kClientTab, text);
        std::vector<int> expected;
        for (int row = 0; row < clients.rowCount(); ++row) {
            if (clients.index(row, bytes).data().toString().contains(text, Qt::CaseInsensitive)) {
                expected.push_back(row);
            }
        }
        EXPECT_FALSE(expected.empty()) << text.toStdString();
        EXPECT_EQ(List(kClientTab).ShownPageRows(), expected) << text.toStdString();
    }
    // The page's own digits, not shown in units, find nothing there.
    Type(kClientTab, QString::fromStdString(testing::CellText(Engine().Clients(), 0, bytes)));
    EXPECT_EQ(List(kClientTab).ShownRowCount(), 0);
    menu->SetOptions({});
}

TEST(ValueFormatTest, BytesInUnitsAndRelativeTimes) {
    QLocale locale;
    const std::pair<double, QString> bytes[] = {
        {0, QStringLiteral("0 B")},
        {1023, locale.toString(1023.0, 'f', 0) + QStringLiteral(" B")},
        {1536, locale.toString(1.5, 'f', 1) + QStringLiteral(" KiB")},
        {5.0 * 1024 * 1024 * 1024, locale.toString(5.0, 'f', 1) + QStringLiteral(" GiB")},
        {300.0 * 1024 * 1024, locale.toString(300.0, 'f', 0) + QStringLiteral(" MiB")},
    };
    for (const auto& [value, text] : bytes) {
        EXPECT_EQ(ValueFormat::ByteText(value), text) << value;
    }
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    const std::pair<std::int64_t, const char*> times[] = {
        {1700000000 - 2, "just now"},           {1700000000 - 42, "42 s ago"},
        {1700000000 - 5 * 60, "5 min ago"},     {1700000000 - 3 * 3600 - 5, "3 h ago"},
        {1700000000 - 3 * 86400, "3 days ago"}, {1700000000 + 600, "in 10 min"},
    };
    for (const auto& [seconds, text] : times) {
        EXPECT_EQ(ValueFormat::RelativeText(DateTime::FromUnixSeconds(seconds), now),
                  QString::fromLatin1(text))
            << seconds;
    }
    // Stored and read back; a stored value out of range falls back to the locale's times.
    ValueFormat::Options options{true, false, ValueFormat::Times::Iso};
    EXPECT_EQ(ValueFormat::Unpack(ValueFormat::Pack(options)), options);
    EXPECT_EQ(ValueFormat::Unpack(0xc).times, ValueFormat::Times::Locale);
}

ClientRecord Traffic(std::uint32_t id, std::uint32_t bytesRead, std::uint32_t packetsRead) {
    ClientRecord record;
    record.id = id;
    record.address = "10.0.0." + std::to_string(id);
    record.bytesRead = bytesRead;
    record.packetsRead = packetsRead;
    record.connectedAt = {2024, 3, 2, 5, 12, 34, 56, 0};
    return record;
}

// The rate cells of the list over a page fed refresh by refresh: a client whose counters went
// down (it reconnected under the same id) starts over with no rate, never a negative one.
TEST(RateColumnsTest, ACounterResetShowsNoRateUntilTheNextRefresh) {
    ClientRates::Clock::time_point now{};
    ClientListPage page([](unsigned id) { return WideString::Formatted(L"H%u", id); },
                        [&] { return now; });
    page.SetUpColumns({});
    CListPageModel model(page);
    model.SetExtraColumns(ClientRateColumns::Columns());
    auto apply = [&](std::vector<ClientRecord> records) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        fetch.records = std::move(records);
        page.ApplyClients(fetch, 99);
    };
    auto rateCell = [&](std::uint32_t id, int column) {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (page.RowRecord(row)->id == id) {
                return model.index(row, column).data().toString();
            }
        }
        return QStringLiteral("no row");
    };
    const int bytesRead = ClientListPage::kBytesReadRateColumn;
    const int packetsRead = ClientListPage::kPacketsReadRateColumn;

    apply({Traffic(1, 1000, 10), Traffic(2, 5000, 50)});
    EXPECT_EQ(rateCell(1, bytesRead), QString());  // seen once: no rate yet
    now += std::chrono::seconds(2);
    apply({Traffic(1, 41000, 13), Traffic(2, 5000, 50)});
    EXPECT_EQ(rateCell(1, bytesRead), ClientRateColumns::RateText(20000.0));
    EXPECT_EQ(rateCell(1, packetsRead), ClientRateColumns::RateText(1.5));
    EXPECT_EQ(rateCell(2, bytesRead), ClientRateColumns::RateText(0.0));
    now += std::chrono::seconds(2);
    apply({Traffic(1, 300, 1), Traffic(2, 9000, 58)});
    EXPECT_EQ(rateCell(1, bytesRead), QString());
    EXPECT_EQ(rateCell(1, packetsRead), QString());
    EXPECT_EQ(rateCell(2, bytesRead), ClientRateColumns::RateText(2000.0));
    now += std::chrono::seconds(1);
    apply({Traffic(1, 1300, 3), Traffic(2, 9000, 58)});
    EXPECT_EQ(rateCell(1, bytesRead), ClientRateColumns::RateText(1000.0));
    EXPECT_EQ(ClientRateColumns::RateText(1000.0), QLocale().toString(1000.0, 'f', 0));
}

}  // namespace
}  // namespace farweave
