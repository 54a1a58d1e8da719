#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pages/ListPageObserver.h"
#include "values/DateTime.h"
#include "values/WideString.h"

namespace farweave {

// The model behind one tab page: a report-style list of rows (an image index each; the page
// keeps a record a row beside them), its selection and focus, and its columns. Nothing here is
// display text: a presentation formats the records when someone shows them. The view only
// mirrors it. Every call happens on the UI thread.
class ListPage {
  public:
    // The value behind a cell, for sorting, export and metrics: none (the cell shows nothing
    // or a word for "none"), a whole number, a real number (seconds for a length of time), a
    // text as received (UTF-8), or a point in time.
    using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, DateTime>;

    enum class Alignment { Left, Right };

    // The order a page asks its rows to be shown in: by a column's raw value.
    struct SortOrder {
        int column = 0;
        bool ascending = true;
    };

    // One column of a page's table: its heading in the string table and its alignment.
    struct ColumnSpec {
        unsigned headingId = 0;
        Alignment alignment = Alignment::Left;
    };

    struct Column {
        WideString heading;
        Alignment alignment = Alignment::Left;
        // Pixels, or one of the two sizing requests below, until the view reports real pixels.
        int width = 0;
    };

    // The two widths that ask the view to size a column rather than give it pixels.
    static constexpr int kWidthToContents = -1;
    static constexpr int kWidthToHeading = -2;
    // The ColumnWidths setting holds the columns of all four pages, in tab order.
    static constexpr int kColumnWidthSlots = 27;
    static constexpr int kNoImage = -1;

    using TextLoader = std::function<WideString(unsigned id)>;
    // The program's string table.
    static TextLoader StringTableTexts();

    ListPage(bool singleSelection, TextLoader texts);
    virtual ~ListPage() = default;
    ListPage(const ListPage&) = delete;
    ListPage& operator=(const ListPage&) = delete;

    // The loader the page reads its texts with.
    const TextLoader& Texts() const { return texts_; }

    bool SingleSelection() const { return singleSelection_; }

    // Removes every row.
    virtual void ClearList();
    // Inserts the page's columns with their headings and the widths of its slots in
    // columnWidths (the whole ColumnWidths setting; a missing slot sizes to the heading).
    virtual void SetUpColumns(std::span<const int> columnWidths) = 0;
    // A click on a column heading; only the client list acts on it.
    virtual void HeaderClick(int column);

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const Column* ColumnAt(int column) const;
    // The current width of a column, 0 for none that exists.
    int ColumnWidth(int column) const;
    // The view reports the pixels a column really has (sized by request or by the user).
    void SetColumnWidth(int column, int width);
    // The first slot of this page's columns in the ColumnWidths setting.
    int FirstWidthSlot() const { return firstWidthSlot_; }

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The raw value of a cell, from the row's record; none for a row or column that does not
    // exist.
    virtual CellValue RawValue(int row, int column) const = 0;
    int RowImage(int row) const;

    int SelectedCount() const;
    // The lowest selected row.
    std::optional<int> SelectedRow() const;
    bool IsRowSelected(int row) const;
    std::optional<int> FocusedRow() const;
    // Selection made in the view. With single selection, selecting a row deselects the others.
    void SetRowSelected(int row, bool selected);
    void SetFocusedRow(int row);
    void ClearSelection();
    // Marks the row selected and focused and asks the view to scroll it into view; false when
    // the row does not exist.
    bool SelectAndShow(int row);
    // Which rows the person can see: a view's filter may hide some. Find and the detail
    // dialogs' steps pass over the hidden ones. Empty: every row is seen.
    void SetRowVisibility(std::function<bool(int row)> shown) { shown_ = std::move(shown); }
    bool IsRowShown(int row) const { return ValidRow(row) && (!shown_ || shown_(row)); }

    void SetObserver(ListPageObserver* observer) { observer_ = observer; }
    // Switching redrawing off holds the change notifications back; switching it on reports
    // them as one reset.
    void SetRedraw(bool on);
    bool Redrawing() const { return redraw_; }

  protected:
    struct Row {
        int image = kNoImage;
        bool selected = false;
        bool focused = false;
    };

    WideString LoadText(unsigned id) const;

    // The table's columns, provisional width 10, then the widths of the page's slots.
    void SetUpColumnsFrom(std::span<const ColumnSpec> table, int firstWidthSlot,
                          std::span<const int> columnWidths);

    void RemoveRow(int row);
    // The data behind count rows from first changed in place.
    void RowsChangedInPlace(int first, int count);
    void NotifySortChanged();
    // Many rows in or out with one notification each: a view follows a burst of rows in one
    // step instead of one per row.
    void InsertRows(int index, std::vector<Row> rows);
    void RemoveRows(int first, int count);
    void RemoveAllRows();
    // What a page keeps beside its rows goes between the view being told the rows will go and
    // their going.
    virtual void EraseRowData(int /*first*/, int /*count*/) {}
    // Adds the row to the selection and gives it the focus.
    void MarkSelectedAndFocused(int row);
    void ShowRow(int row);

  private:
    bool ValidRow(int row) const { return row >= 0 && row < RowCount(); }
    void SelectInternal(int row, bool selected);
    void NotifyReset();
    void NotifyAboutToInsert(int first, int count);
    void NotifyAboutToRemove(int first, int count);
    void NotifyInserted(int first, int count);
    void NotifyRemoved(int first, int count);
    void NotifySelection();
    void NotifyShown(int row);

    bool singleSelection_;
    TextLoader texts_;
    int firstWidthSlot_ = 0;
    std::vector<Column> columns_;
    // A deque: the debug page takes rows off one end and adds them at the other for every
    // message of a flood.
    std::deque<Row> rows_;
    ListPageObserver* observer_ = nullptr;
    std::function<bool(int row)> shown_;
    bool redraw_ = true;
    bool pendingReset_ = false;
    bool pendingSelection_ = false;
    std::optional<int> pendingShow_;
};

}  // namespace farweave
