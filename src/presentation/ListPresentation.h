#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pages/ListPage.h"
#include "pages/RowFilter.h"

namespace farweave {

// What one list shows and how its rows sort, read from the page's records when someone shows
// them: nothing is formatted ahead. Rows are the page's rows (its records in arrival order);
// columns are the page's column enums. The window, the console's tables and snapshots, the
// exports and the full-screen console view all read cells here, so a cell reads the same
// everywhere.
class ListPresentation {
  public:
    using Column = ListPage::ColumnSpec;

    // The order rows are shown in: by a column's raw value, ties in page order.
    struct Sort {
        int column = 0;
        bool ascending = true;
    };

    virtual ~ListPresentation() = default;

    virtual std::span<const Column> Columns() const = 0;
    int ColumnCount() const { return static_cast<int>(Columns().size()); }
    // Empty for a column that does not exist.
    virtual WideString Heading(int column) const;
    bool RightAligned(int column) const;

    virtual int RowCount() const = 0;
    // The cell as the lists show it (UTF-8); empty for a row or column that does not exist.
    virtual std::string Text(int row, int column) const = 0;
    // The value behind the cell: for sorting, exports and metrics.
    virtual ListPage::CellValue Value(int row, int column) const = 0;
    // -1, 0 or +1: how two rows order by a column, ascending. A page may sort by values it
    // shows nowhere here (the client list's rates); 0 for a column it does not know.
    virtual int Compare(int rowA, int rowB, int column) const;

    // True for a column whose texts are decimal numbers and nothing else: a filter with a letter
    // in it never matches them, however they are formatted for the eye.
    virtual bool DigitsOnly(int /*column*/) const { return false; }
    // Whether a cell that holds only a number (in any locale's form) may match the filter.
    static bool NumbersCanMatch(const RowFilter& filter);

    // The order the page asks its rows to be shown in; none: page order.
    virtual std::optional<Sort> PageSort() const { return std::nullopt; }

    // Whether the filter lets the row through, looking at what the row shows.
    bool Matches(const RowFilter& filter, int row) const;
    // The rows shown, in the order shown: those the filter lets through (every row without
    // one), sorted when a sort is given and otherwise in page order.
    std::vector<int> ShownRows(const RowFilter* filter, std::optional<Sort> sort) const;

  protected:
    explicit ListPresentation(ListPage::TextLoader texts) : texts_(std::move(texts)) {}
    WideString LoadText(unsigned id) const { return texts_ ? texts_(id) : WideString(); }

  private:
    ListPage::TextLoader texts_;
};

}  // namespace farweave
