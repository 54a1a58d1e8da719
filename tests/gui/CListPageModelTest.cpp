#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MonitorSettings.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/RowFilter.h"
#include "support/PresentedText.h"
#include "ui/CListPageModel.h"
#include "ui/CListPageView.h"
#include "ui/Icons.h"

namespace farweave {
namespace {

std::vector<int> Widths() {
    auto widths = StoredWindowState::DefaultColumnWidths();
    return std::vector<int>(widths.begin(), widths.end());
}

DebugMessagePage::Message Message(const char16_t* text, std::uint32_t level = 1) {
    DebugMessagePage::Message message;
    message.clientName = WideString(u"importer");
    message.clientId = 7;
    message.level = level;
    message.text = WideString(text);
    message.arrival = DateTime();
    return message;
}

ClientRecord Client(std::uint32_t id, const char* address, std::uint32_t locks) {
    ClientRecord record;
    record.id = id;
    record.address = address;
    record.user = "user" + std::to_string(id);
    record.locks = locks;
    return record;
}

// Every adapter under test is checked by Qt's model tester after each change.
class ModelTest : public ::testing::Test {
  protected:
    // The pages outlive their adapters, as the engine's pages outlive the window's.
    template <typename Page>
    Page& Make() {
        pages_.push_back(std::make_unique<Page>());
        return static_cast<Page&>(*pages_.back());
    }

    CListPageModel& Adapt(ListPage& page, CListPageModel::ImageSource images = {}) {
        models_.push_back(std::make_unique<CListPageModel>(page, std::move(images)));
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(
            models_.back().get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return *models_.back();
    }

    static QString Cell(const CListPageModel& model, int row, int column) {
        return model.data(model.index(row, column)).toString();
    }

    std::vector<std::unique_ptr<ListPage>> pages_;
    std::vector<std::unique_ptr<CListPageModel>> models_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

TEST_F(ModelTest, MirrorsDebugRowsAddedAtTheTopTrimmedAndCleared) {
    auto& page = Make<DebugMessagePage>();
    page.SetUpColumns(Widths());
    CListPageModel& model = Adapt(page, [](int level) { return LevelIcon(level); });
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), Q("Message"));

    DebugMessagePage::Settings settings;
    settings.maxMessages = 3;
    page.AddMessage(Message(u"one", 0), settings);
    page.AddMessage(Message(u"two", 2), settings);
    page.AddMessage(Message(u"three\r\nlines", 4), settings);
    page.AddMessage(Message(u"four", 3), settings);
    ASSERT_EQ(model.rowCount(), 3);
    // Newest at the top; the oldest went at the bottom.
    EXPECT_EQ(Cell(model, 0, 2), Q("four"));
    EXPECT_EQ(Cell(model, 1, 2), Q("three\\nlines"));
    EXPECT_EQ(Cell(model, 2, 2), Q("two"));
    EXPECT_EQ(Cell(model, 0, 0), Q("7 - importer"));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DecorationRole).isValid());

    settings.addAtEnd = true;
    page.AddMessage(Message(u"five"), settings);
    EXPECT_EQ(Cell(model, 2, 2), Q("five"));

    page.ClearList();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelTest, LevelAboveFourHasNoImage) {
    auto& page = Make<DebugMessagePage>();
    page.SetUpColumns(Widths());
    CListPageModel& model = Adapt(page, [](int level) { return LevelIcon(level); });
    page.AddMessage(Message(u"odd", 9), DebugMessagePage::Settings{});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
}

TEST_F(ModelTest, ClientRowsSortByHeaderClickWithRightAlignedCounters) {
    auto& page = Make<ClientListPage>();
    page.SetUpColumns(Widths());
    CListPageModel& model = Adapt(page);
    CListPageView view(model);
    const QAbstractItemModel& shown = *view.model();
    ClientListPage::ListFetch fetch;
    fetch.connected = true;
    fetch.records = {Client(3, "10.0.0.3", 5), Client(1, "10.0.0.1", 9), Client(2, "10.0.0.2", 1)};
    ASSERT_EQ(page.ApplyClients(fetch, 99), 3);
    ASSERT_EQ(model.rowCount(), 3);
    // The model keeps the page's order; the view shows the page's sort.
    EXPECT_EQ(Cell(model, 0, 0), Q("3"));
    EXPECT_EQ(shown.index(0, 0).data().toString(), Q("1"));
    EXPECT_EQ(model.headerData(8, Qt::Horizontal).toString(), Q("Locks"));
    auto alignment = [&](int column) {
        return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() &
               Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(alignment(2), Qt::AlignLeft);
    EXPECT_EQ(alignment(8), Qt::AlignRight);

    page.HeaderClick(8);
    page.HeaderClick(8);
    EXPECT_EQ(shown.index(0, 8).data().toString(), Q("9"));
    EXPECT_EQ(shown.index(2, 8).data().toString(), Q("1"));
}

class ViewTest : public ModelTest {};

TEST_F(ViewTest, SelectionGoesBothWaysAndSurvivesRemovals) {
    auto& page = Make<DebugMessagePage>();
    page.SetUpColumns(Widths());
    CListPageModel& model = Adapt(page);
    CListPageView view(model);
    DebugMessagePage::Settings settings;
    settings.maxMessages = 5;
    for (const char16_t* text : {u"a", u"b", u"c", u"d"}) {
        page.AddMessage(Message(text), settings);
    }
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);

    // A row chosen in the view is the page's selection.
    view.selectionModel()->select(model.index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(page.SelectedRow().has_value());
    EXPECT_EQ(*page.SelectedRow(), 1);
    EXPECT_EQ(testing::CellText(page, 1, 2), "c");

    // New rows at the top move the selected row down in both.
    page.AddMessage(Message(u"e"), settings);
    ASSERT_TRUE(page.SelectedRow().has_value());
    EXPECT_EQ(testing::CellText(page, *page.SelectedRow(), 2), "c");
    QModelIndexList rows = view.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), *page.SelectedRow());

    // The page selects a row itself (find): the view follows.
    page.SelectAndShow(4);
    rows = view.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 4);

    // Trimming the selected row away leaves nothing selected anywhere.
    page.AddMessage(Message(u"f"), settings);
    EXPECT_FALSE(page.SelectedRow().has_value());
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
}

TEST_F(ViewTest, ClientListAllowsSeveralSelectedRows) {
    auto& page = Make<ClientListPage>();
    page.SetUpColumns(Widths());
    CListPageModel& model = Adapt(page);
    CListPageView view(model);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(ViewTest, ColumnWidthsFromPixelsHeadingAndCells) {
    std::vector<int> widths = Widths();
    widths[12] = 150;  // "Process": pixels
    widths[13] = ListPage::kWidthToHeading;
    widths[14] = ListPage::kWidthToContents;
    auto& page = Make<PeriodicProcessPage>();
    page.SetUpColumns(widths);
    CListPageModel& model = Adapt(page);
    CListPageView view(model);
    QHeaderView* header = view.horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 150);
    EXPECT_EQ(header->sectionSize(1), header->sectionSizeHint(1));
    // The page holds pixels now, whatever it was asked.
    EXPECT_EQ(page.ColumnWidth(0), 150);
    EXPECT_EQ(page.ColumnWidth(1), header->sectionSize(1));
    EXPECT_GT(page.ColumnWidth(2), 0);

    // A column that fits its cells grows with a long cell; one the user sized does not.
    int before = header->sectionSize(2);
    PeriodicProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    PeriodicProcessPage::ProcessFetch process;
    process.process = WideString(u"p");
    process.path = WideString(u"C:\\a");
    PeriodicProcessInfo info;
    info.lastExecuted = DateTime::FromDayCount(45000.5);
    process.info = info;
    fetch.processes.push_back(process);
    page.ApplyProcesses(fetch);
    EXPECT_GT(header->sectionSize(2), before);

    header->resizeSection(0, 90);
    EXPECT_EQ(page.ColumnWidth(0), 90);
}

// A column asked to fit does so once, over every row of the page, when the first rows come:
// later rows and the filter leave it alone; a double-click on its heading's edge fits it again,
// again over every row.
TEST_F(ViewTest, FittedColumnsFitTheFirstDataOnceAndNeverTheFilteredRows) {
    std::vector<int> widths = Widths();
    widths[13] = ListPage::kWidthToContents;  // "Path"
    auto& page = Make<PeriodicProcessPage>();
    page.SetUpColumns(widths);
    CListPageModel& model = Adapt(page);
    CListPageView view(model);
    view.resize(900, 300);
    view.show();
    QHeaderView* header = view.horizontalHeader();
    auto apply = [&page](std::vector<const char16_t*> paths) {
        PeriodicProcessPage::ListFetch fetch;
        fetch.connected = true;
        fetch.listArrived = true;
        for (const char16_t* path : paths) {
            PeriodicProcessPage::ProcessFetch process;
            process.process = WideString(u"p");
            process.path = WideString(path);
            fetch.processes.push_back(process);
        }
        page.ApplyProcesses(fetch);
    };
    // The first data arrives while a filter shows only the short path.
    view.SetRowFilter(RowFilter("short"));
    apply({u"C:\\short", u"C:\\Jobs\\longer path.prc"});
    ASSERT_EQ(view.ShownRowCount(), 1);
    const int fitted = header->sectionSize(1);
    const int longCell =
        view.fontMetrics().horizontalAdvance(QStringLiteral("C:\\Jobs\\longer path.prc"));
    EXPECT_GE(fitted, longCell);

    // Refreshes with other texts and another filter leave the width as it is.
    view.SetRowFilter(RowFilter("xyz"));
    apply({u"x", u"y"});
    view.SetRowFilter(RowFilter());
    EXPECT_EQ(header->sectionSize(1), fitted);
    EXPECT_EQ(page.ColumnWidth(1), fitted);

    // Asked again with the filter on: it fits every row, the hidden ones too.
    apply({u"C:\\short", u"C:\\Jobs\\an even longer path.prc"});
    view.SetRowFilter(RowFilter("short"));
    const QPoint edge(header->sectionViewportPosition(1) + header->sectionSize(1) - 1,
                      header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_GE(header->sectionSize(1), view.fontMetrics().horizontalAdvance(
                                          QStringLiteral("C:\\Jobs\\an even longer path.prc")));
    EXPECT_EQ(page.ColumnWidth(1), header->sectionSize(1));
}

// A broker's clients come and go while the person reads the middle of a sorted list: the rows in
// view stay in view, the selected client stays selected by its id wherever its row goes, and a
// selected client that leaves takes the selection with it, never handing it to a neighbour.
TEST_F(ViewTest, ClientsComingAndGoingLeaveTheReaderWhereTheyWere) {
    auto& page = Make<ClientListPage>();
    page.SetUpColumns(Widths());
    CListPageModel& model = Adapt(page);
    CListPageView view(model);
    view.resize(700, 300);
    view.show();
    auto apply = [&page](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        for (auto [first, last] : spans) {
            for (std::uint32_t id = first; id <= last; ++id) {
                fetch.records.push_back(Client(id, "10.0.0.1", id % 3));
            }
        }
        page.ApplyClients(fetch, 1000);
        QCoreApplication::processEvents();
    };
    auto topId = [&] { return page.RowRecord(view.PageRowAt(0))->id; };
    auto selectedIds = [&] {
        std::vector<std::uint32_t> ids;
        for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
            ids.push_back(page.RowRecord(view.PageRow(index))->id);
        }
        return ids;
    };
    // Sorted by id; 50 to 59 not connected yet.
    apply({{1, 49}, {60, 200}});
    ASSERT_TRUE(page.RowOfClient(100));
    view.scrollTo(view.ViewIndex(*page.RowOfClient(100)), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(topId(), 100u);
    view.selectionModel()->select(view.ViewIndex(*page.RowOfClient(104)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.selectionModel()->setCurrentIndex(view.ViewIndex(*page.RowOfClient(104)),
                                           QItemSelectionModel::NoUpdate);
    ASSERT_EQ(page.SelectedClientId(), 104u);

    struct Step {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> clients;
    };
    const std::vector<Step> steps = {
        {"ten leave above", {{1, 9}, {20, 49}, {60, 200}}},
        {"five come above, after the rows", {{1, 9}, {20, 49}, {50, 54}, {60, 200}}},
        {"the top row leaves too", {{1, 9}, {20, 49}, {50, 54}, {60, 99}, {101, 200}}},
    };
    std::uint32_t top = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        apply(step.clients);
        if (!page.RowOfClient(top)) {
            top = 101;  // the next row read takes its place
        }
        EXPECT_EQ(topId(), top);
        EXPECT_EQ(page.SelectedClientId(), 104u);
        EXPECT_EQ(selectedIds(), std::vector<std::uint32_t>{104});
    }

    // The selected client leaves: nothing is selected, in the page or the view.
    apply({{1, 9}, {20, 49}, {50, 54}, {60, 99}, {101, 103}, {105, 200}});
    EXPECT_EQ(topId(), 101u);
    EXPECT_FALSE(page.SelectedRow());
    EXPECT_TRUE(selectedIds().empty());
    EXPECT_FALSE(page.SelectedClientId());
}

}  // namespace
}  // namespace farweave
