/*
 * Tests the behaviour shared by list pages. It covers how columns take headings, alignment and
 * widths from a run of width slots, and what cells read outside the rows or for text UTF-8 cannot
 * carry. It also covers selection in single and multiple mode, selection following inserted and
 * removed rows, and what an observer hears with redraw on and off. TestPage is a minimal
 * three-column page whose cells live in a vector kept in step with the base's rows through Insert,
 * EraseRowData and ClearList. The real pages are checked only for column layout, selection mode
 * and header clicks.
 */
#include "pages/ListPage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "PageTestSupport.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "support/PresentedText.h"

namespace farweave {
namespace {

using testing::RecordingObserver;
using Strings = std::vector<std::string>;

// A page with three columns whose rows the test adds directly.
class TestPage : public ListPage {
  public:
    explicit TestPage(bool single) : ListPage(single, StringTableTexts()) {}
    void SetUpColumns(std::span<const int> widths) override {
        // Headings load by these ids through StringTableTexts; the tests expect Client for the
        // first column and Message for the third.
        static constexpr std::array<ColumnSpec, 3> table = {
            {{1224, Alignment::Left}, {1225, Alignment::Right}, {1226, Alignment::Left}}};
        // Width slots start at 9: column 0 reads slot 9, column 1 slot 10, column 2 slot 11.
        SetUpColumnsFrom(table, 9, widths);
    }
    int Add(const char16_t* first) { return Insert(RowCount(), first); }
    // Added whole, then the second cell set as a change of the row.
    int Add(const char16_t* first, const char16_t* second) {
        const int row = Add(first);
        cells_[static_cast<std::size_t>(row)][1] = WideString(second);
        // Reported after the insertion, so an observer hears "inserted 0 1" then "changed 0 1".
        RowsChangedInPlace(row, 1);
        return row;
    }
    int Insert(int row, const char16_t* first) {
        // The cells go in before InsertRows, so they exist when the base takes the new row; row
        // must lie within 0..RowCount.
        cells_.insert(cells_.begin() + row, {WideString(first), WideString(), WideString()});
        InsertRows(row, std::vector<Row>(1));
        return row;
    }
    // A text UTF-8 cannot carry is none.
    CellValue RawValue(int row, int column) const override {
        // Any row or column outside the grid reads as an empty value, which CellText shows as "".
        if (row < 0 || row >= RowCount() || column < 0 || column >= 3) {
            return {};
        }
        return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].ToNarrow();
    }
    // Drops the cells before the base clears its rows, so both end empty.
    void ClearList() override {
        cells_.clear();
        ListPage::ClearList();
    }
    using ListPage::RemoveRow;

  protected:
    // The base's hook for removed rows; cells_ loses the same range [first, first+count).
    void EraseRowData(int first, int count) override {
        cells_.erase(cells_.begin() + first, cells_.begin() + first + count);
    }

  private:
    std::vector<std::array<WideString, 3>> cells_;
};

// Sets slots 0 to 2 only; every other slot holds -2, which the column test shows as
// kWidthToHeading.
std::vector<int> DefaultWidths() {
    std::vector<int> widths(ListPage::kColumnWidthSlots, -2);
    widths[0] = 48;
    widths[1] = 96;
    widths[2] = 80;
    return widths;
}

TEST(ListPageTest, ColumnsTakeHeadingsAlignmentAndTheirSlotsWidths) {
    std::vector<int> widths = DefaultWidths();
    // Slot 9 gives column 0 a width of 120. The -1 in slot 10 asks for the contents' width, and
    // slot 11 keeps -2, the heading's width. A column past the third reads 0.
    widths[9] = 120;
    widths[10] = -1;
    TestPage page(true);
    page.SetUpColumns(widths);
    ASSERT_EQ(page.ColumnCount(), 3);
    EXPECT_EQ(testing::Utf8(page.ColumnAt(0)->heading), "Client");
    EXPECT_EQ(testing::Utf8(page.ColumnAt(2)->heading), "Message");
    EXPECT_EQ(page.ColumnAt(1)->alignment, ListPage::Alignment::Right);
    EXPECT_EQ(page.ColumnWidth(0), 120);
    EXPECT_EQ(page.ColumnWidth(1), ListPage::kWidthToContents);
    EXPECT_EQ(page.ColumnWidth(2), ListPage::kWidthToHeading);
    EXPECT_EQ(page.ColumnWidth(3), 0);
    EXPECT_EQ(page.FirstWidthSlot(), 9);

    // A resolved width replaces the kWidthToContents request.
    page.SetColumnWidth(1, 77);  // the view resolved the request
    EXPECT_EQ(page.ColumnWidth(1), 77);
}

TEST(ListPageTest, MissingWidthSlotsSizeToTheHeading) {
    TestPage page(true);
    // Ten slots reach only slot 9, so column 0 gets 50 and column 1, whose slot 10 is missing,
    // sizes to the heading.
    std::vector<int> shortWidths(10, 50);
    page.SetUpColumns(shortWidths);
    EXPECT_EQ(page.ColumnWidth(0), 50);
    EXPECT_EQ(page.ColumnWidth(1), ListPage::kWidthToHeading);
}

TEST(ListPageTest, EachPageHasItsColumnsSlotsAndAlignment) {
    // Slot i holds 100+i, so each width names its slot; async's first column reads 119 and its
    // eighth 126.
    std::vector<int> widths(ListPage::kColumnWidthSlots);
    for (int i = 0; i < ListPage::kColumnWidthSlots; ++i) {
        widths[static_cast<std::size_t>(i)] = 100 + i;
    }
    ClientListPage clients;
    DebugMessagePage debug;
    PeriodicProcessPage periodic;
    AsyncProcessPage async;
    struct Case {
        ListPage* page;
        int columns;
        int firstSlot;
        const char* lastHeading;
        bool single;
    };
    // Slots run on from page to page: clients 0-8, debug 9-11, periodic 12-18, async 19-26.
    const Case cases[] = {
        {&clients, 9, 0, "Locks", false},
        {&debug, 3, 9, "Message", true},
        {&periodic, 7, 12, "Status", true},
        {&async, 8, 19, "Message", true},
    };
    for (const Case& c : cases) {
        c.page->SetUpColumns(widths);
        ASSERT_EQ(c.page->ColumnCount(), c.columns);
        EXPECT_EQ(c.page->ColumnWidth(0), 100 + c.firstSlot);
        EXPECT_EQ(c.page->ColumnWidth(c.columns - 1), 100 + c.firstSlot + c.columns - 1);
        EXPECT_EQ(testing::Utf8(c.page->ColumnAt(c.columns - 1)->heading), c.lastHeading);
        EXPECT_EQ(c.page->SingleSelection(), c.single);
    }
    using A = ListPage::Alignment;
    EXPECT_EQ(clients.ColumnAt(2)->alignment, A::Left);
    EXPECT_EQ(clients.ColumnAt(3)->alignment, A::Right);
    EXPECT_EQ(clients.ColumnAt(8)->alignment, A::Right);
    EXPECT_EQ(async.ColumnAt(0)->alignment, A::Right);
    EXPECT_EQ(async.ColumnAt(1)->alignment, A::Left);
    EXPECT_EQ(periodic.ColumnAt(0)->alignment, A::Left);
}

TEST(ListPageTest, RowTextIsEmptyOutsideTheRows) {
    TestPage page(true);
    page.SetUpColumns(DefaultWidths());
    page.Add(u"a", u"b");
    EXPECT_EQ(testing::CellText(page, 0, 1), "b");
    // Column 2 was never set; column 7 and rows 1 and -1 lie outside the grid, so each reads "".
    EXPECT_EQ(testing::CellText(page, 0, 2), "");
    EXPECT_EQ(testing::CellText(page, 0, 7), "");
    EXPECT_EQ(testing::CellText(page, 1, 0), "");
    EXPECT_EQ(testing::CellText(page, -1, 0), "");
    EXPECT_EQ(testing::CellTexts(page, 0), (Strings{"a", "b", ""}));
}

TEST(ListPageTest, TextUtf8CannotCarryShowsEmpty) {
    TestPage page(true);
    page.SetUpColumns(DefaultWidths());
    // An unpaired high surrogate: UTF-8 cannot carry it, so the whole second cell reads empty
    // while the accented first cell converts.
    const char16_t loneSurrogate[] = {u'x', 0xD800, 0};
    page.Add(u"\u00e9t\u00e9", loneSurrogate);
    EXPECT_EQ(testing::CellText(page, 0, 0), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(testing::CellText(page, 0, 1), "");
}

TEST(ListPageTest, SingleSelectionKeepsOneRowMultipleKeepsMany) {
    TestPage single(true);
    TestPage multi(false);
    for (TestPage* page : {&single, &multi}) {
        page->SetUpColumns(DefaultWidths());
        EXPECT_FALSE(page->SelectedRow().has_value());
        for (const char16_t* t : {u"a", u"b", u"c"}) {
            page->Add(t);
        }
        // Row 2 then row 1: single mode keeps only the last, multiple mode keeps both and
        // SelectedRow reports the lowest.
        page->SetRowSelected(2, true);
        page->SetRowSelected(1, true);
    }
    EXPECT_EQ(single.SelectedCount(), 1);
    EXPECT_EQ(single.SelectedRow(), 1);
    EXPECT_EQ(multi.SelectedCount(), 2);
    EXPECT_EQ(multi.SelectedRow(), 1);  // the lowest

    multi.ClearSelection();
    EXPECT_EQ(multi.SelectedCount(), 0);
}

TEST(ListPageTest, SelectAndShowSelectsFocusesAndAsksToScroll) {
    TestPage page(true);
    page.SetUpColumns(DefaultWidths());
    page.Add(u"a");
    page.Add(u"b");
    RecordingObserver observer;
    page.SetObserver(&observer);

    // Selects, focuses and asks the view to scroll, heard as "selection" then "shown 1"; row 2 is
    // past the end, so the next call returns false.
    EXPECT_TRUE(page.SelectAndShow(1));
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_EQ(page.FocusedRow(), 1);
    EXPECT_EQ(observer.events, (Strings{"selection", "shown 1"}));
    EXPECT_FALSE(page.SelectAndShow(2));
}

TEST(ListPageTest, SelectionTravelsWithItsRow) {
    TestPage page(true);
    page.SetUpColumns(DefaultWidths());
    page.Add(u"a");
    page.Add(u"b");
    page.SetRowSelected(1, true);
    // Inserting above moves the selection from row 1 to 2; removing that row leaves no selection.
    page.Insert(0, u"new");
    EXPECT_EQ(page.SelectedRow(), 2);
    page.RemoveRow(2);
    EXPECT_FALSE(page.SelectedRow().has_value());
}

TEST(ListPageTest, ChangesAreReportedOneByOneWhileRedrawing) {
    TestPage page(true);
    page.SetUpColumns(DefaultWidths());
    RecordingObserver observer;
    page.SetObserver(&observer);
    page.Add(u"a", u"b");
    page.RemoveRow(0);
    // With redraw on, each step is reported as it happens: the insertion, the change of the second
    // cell, then the removal.
    EXPECT_EQ(observer.events, (Strings{"inserted 0 1", "changed 0 1", "removed 0 1"}));
}

TEST(ListPageTest, RedrawOffReportsTheBatchAsOneReset) {
    TestPage page(true);
    page.SetUpColumns(DefaultWidths());
    page.Add(u"old");
    RecordingObserver observer;
    page.SetObserver(&observer);

    // While redraw is off nothing is heard; turning it on sends one reset for the whole batch,
    // then the selection and the scroll request.
    page.SetRedraw(false);
    page.ClearList();
    page.Add(u"a");
    page.Add(u"b");
    page.SelectAndShow(1);
    EXPECT_TRUE(observer.events.empty());
    page.SetRedraw(true);
    EXPECT_EQ(observer.events, (Strings{"reset", "selection", "shown 1"}));
    EXPECT_EQ(page.RowCount(), 2);

    observer.events.clear();
    page.SetRedraw(false);
    page.SetRedraw(true);  // nothing changed, nothing to report
    EXPECT_TRUE(observer.events.empty());
}

TEST(ListPageTest, HeaderClickChangesNothingButTheClientList) {
    PeriodicProcessPage periodic;
    DebugMessagePage debug;
    AsyncProcessPage async;
    RecordingObserver observer;
    for (ListPage* page : std::initializer_list<ListPage*>{&periodic, &debug, &async}) {
        page->SetObserver(&observer);
        page->HeaderClick(0);
        page->HeaderClick(3);
        // Detached after each page so the one empty event list covers all three pages.
        page->SetObserver(nullptr);
    }
    EXPECT_TRUE(observer.events.empty());
}

}  // namespace
}  // namespace farweave
