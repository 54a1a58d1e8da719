/*
 * Keeps a page's rows, selection, focus and columns, and reports each change to a single observer,
 * the view. Each mutator changes rows_ or columns_ and then goes through a Notify helper. That
 * helper either calls the observer at once or, while redraw_ is off, records the change in the
 * pending fields, which SetRedraw(true) replays as one reset, one selection change and one scroll
 * request. Insertions and removals are announced before and after the change, with EraseRowData
 * run in between for what the page keeps beside the rows.
 */
#include "pages/ListPage.h"

#include <algorithm>
#include <utility>

#include "app/StringTable.h"

namespace farweave {

namespace {

// Each column's width while the table is being built; the second loop of SetUpColumnsFrom always
// replaces it with a slot's width or the heading-size request.
constexpr int kProvisionalWidth = 10;

}  // namespace

ListPage::ListPage(bool singleSelection, TextLoader texts)
    : singleSelection_(singleSelection), texts_(std::move(texts)) {}

ListPage::TextLoader ListPage::StringTableTexts() {
    // The lambda captures nothing, so every call goes to the string table again.
    return [](unsigned id) { return LoadString(id); };
}

void ListPage::ClearList() {
    RemoveAllRows();
}

// The default ignores the click; pages that sort override it.
void ListPage::HeaderClick(int /*column*/) {}

const ListPage::Column* ListPage::ColumnAt(int column) const {
    if (column < 0 || column >= ColumnCount()) {
        return nullptr;
    }
    return &columns_[static_cast<std::size_t>(column)];
}

int ListPage::ColumnWidth(int column) const {
    const Column* c = ColumnAt(column);
    return c != nullptr ? c->width : 0;
}

void ListPage::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= ColumnCount()) {
        return;
    }
    // The view's pixels replace any sizing request, and the observer hears of it even while redraw
    // is off, since column changes are never held back.
    columns_[static_cast<std::size_t>(column)].width = width;
    if (observer_ != nullptr) {
        observer_->ColumnsChanged();
    }
}

int ListPage::RowImage(int row) const {
    return ValidRow(row) ? rows_[static_cast<std::size_t>(row)].image : kNoImage;
}

int ListPage::SelectedCount() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; }));
}

std::optional<int> ListPage::SelectedRow() const {
    // Scans from row 0, so with several rows selected the lowest index wins.
    for (int i = 0; i < RowCount(); ++i) {
        if (rows_[static_cast<std::size_t>(i)].selected) {
            return i;
        }
    }
    return std::nullopt;
}

bool ListPage::IsRowSelected(int row) const {
    return ValidRow(row) && rows_[static_cast<std::size_t>(row)].selected;
}

std::optional<int> ListPage::FocusedRow() const {
    for (int i = 0; i < RowCount(); ++i) {
        if (rows_[static_cast<std::size_t>(i)].focused) {
            return i;
        }
    }
    return std::nullopt;
}

void ListPage::SelectInternal(int row, bool selected) {
    // Selecting under single selection clears every row first, so only this row stays selected;
    // deselecting leaves the other rows alone.
    if (selected && singleSelection_) {
        for (Row& r : rows_) {
            r.selected = false;
        }
    }
    rows_[static_cast<std::size_t>(row)].selected = selected;
}

void ListPage::SetRowSelected(int row, bool selected) {
    if (!ValidRow(row)) {
        return;
    }
    SelectInternal(row, selected);
    NotifySelection();
}

void ListPage::SetFocusedRow(int row) {
    if (!ValidRow(row)) {
        return;
    }
    // Focus is exclusive: every other row loses it before this one gets it.
    for (Row& r : rows_) {
        r.focused = false;
    }
    rows_[static_cast<std::size_t>(row)].focused = true;
    NotifySelection();
}

void ListPage::ClearSelection() {
    for (Row& r : rows_) {
        r.selected = false;
    }
    NotifySelection();
}

bool ListPage::SelectAndShow(int row) {
    if (!ValidRow(row)) {
        return false;
    }
    // Selection and scrolling are two notifications; with redraw off, both are deferred and
    // replayed by SetRedraw.
    MarkSelectedAndFocused(row);
    ShowRow(row);
    return true;
}

void ListPage::SetRedraw(bool on) {
    redraw_ = on;
    if (!on) {
        return;
    }
    // The pending state is taken and cleared even when there is no observer, so a batch made while
    // no view is attached is dropped rather than reported later.
    bool reset = std::exchange(pendingReset_, false);
    bool selection = std::exchange(pendingSelection_, false);
    std::optional<int> shown = std::exchange(pendingShow_, std::nullopt);
    if (observer_ == nullptr) {
        return;
    }
    if (reset) {
        observer_->RowsReset();
    }
    // A reset is always followed by a selection change, because the view rebuilds its selection
    // along with the rows.
    if (reset || selection) {
        observer_->SelectionChanged();
    }
    // A row deferred for showing may have been removed during the batch, so it is reported only if
    // its index still exists.
    if (shown && ValidRow(*shown)) {
        observer_->RowShown(*shown);
    }
}

WideString ListPage::LoadText(unsigned id) const {
    // With no loader the heading is empty, instead of calling an empty std::function.
    return texts_ ? texts_(id) : WideString();
}

void ListPage::SetUpColumnsFrom(std::span<const ColumnSpec> table, int firstWidthSlot,
                                std::span<const int> columnWidths) {
    firstWidthSlot_ = firstWidthSlot;
    columns_.clear();
    for (const ColumnSpec& spec : table) {
        columns_.push_back(Column{LoadText(spec.headingId), spec.alignment, kProvisionalWidth});
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // Example: firstWidthSlot 7, three columns and a setting of 9 widths read slots 7 and 8;
        // slot 9 is missing, so the third column asks to be sized to its heading.
        std::size_t slot = static_cast<std::size_t>(firstWidthSlot) + i;
        columns_[i].width = slot < columnWidths.size() ? columnWidths[slot] : kWidthToHeading;
    }
    if (observer_ != nullptr) {
        observer_->ColumnsChanged();
    }
}

void ListPage::InsertRows(int index, std::vector<Row> rows) {
    if (rows.empty()) {
        return;
    }
    // An index past the end appends; a negative one inserts at the front.
    index = std::clamp(index, 0, RowCount());
    for (Row& row : rows) {
        // Incoming rows never bring selection or focus with them, so no selection notice is
        // needed.
        row.selected = row.focused = false;
    }
    const int count = static_cast<int>(rows.size());
    NotifyAboutToInsert(index, count);
    // One insert between the two notices lets the view follow the whole burst in one step.
    rows_.insert(rows_.begin() + index, std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    NotifyInserted(index, count);
}

void ListPage::RemoveRows(int first, int count) {
    // Example: with 8 rows, first 5 and count 10 become first 5 and count 3; first 9 becomes 8
    // with count 0, which returns.
    first = std::clamp(first, 0, RowCount());
    count = std::clamp(count, 0, RowCount() - first);
    if (count == 0) {
        return;
    }
    const auto begin = rows_.begin() + first;
    const auto end = begin + count;
    // Checked before erasing, because removing a selected or focused row changes the selection,
    // which is reported after the removal.
    const bool wasSelected =
        std::any_of(begin, end, [](const Row& r) { return r.selected || r.focused; });
    NotifyAboutToRemove(first, count);
    // The page's records go after the view is warned but before rows_ shrinks, so their indices
    // still match the rows.
    EraseRowData(first, count);
    rows_.erase(begin, end);
    NotifyRemoved(first, count);
    if (wasSelected) {
        NotifySelection();
    }
}

void ListPage::RemoveRow(int row) {
    if (!ValidRow(row)) {
        return;
    }
    bool wasSelected = rows_[static_cast<std::size_t>(row)].selected ||
                       rows_[static_cast<std::size_t>(row)].focused;
    NotifyAboutToRemove(row, 1);
    EraseRowData(row, 1);
    rows_.erase(rows_.begin() + row);
    NotifyRemoved(row, 1);
    if (wasSelected) {
        NotifySelection();
    }
}

void ListPage::RowsChangedInPlace(int first, int count) {
    first = std::clamp(first, 0, RowCount());
    count = std::clamp(count, 0, RowCount() - first);
    if (count == 0) {
        return;
    }
    // While redraw is off, a changed range is kept as a full reset, since pending ranges are not
    // stored.
    if (!redraw_) {
        pendingReset_ = true;
    } else if (observer_ != nullptr) {
        observer_->RowsChanged(first, count);
    }
}

void ListPage::NotifySortChanged() {
    if (!redraw_) {
        pendingReset_ = true;
    } else if (observer_ != nullptr) {
        observer_->SortChanged();
    }
}

void ListPage::RemoveAllRows() {
    // An already empty list reports nothing.
    if (rows_.empty()) {
        return;
    }
    rows_.clear();
    NotifyReset();
}

void ListPage::MarkSelectedAndFocused(int row) {
    if (!ValidRow(row)) {
        return;
    }
    SelectInternal(row, true);
    // Unlike SetRowSelected, this also moves the focus, and both are reported in one notice.
    for (Row& r : rows_) {
        r.focused = false;
    }
    rows_[static_cast<std::size_t>(row)].focused = true;
    NotifySelection();
}

void ListPage::ShowRow(int row) {
    if (ValidRow(row)) {
        NotifyShown(row);
    }
}

void ListPage::NotifyReset() {
    if (!redraw_) {
        pendingReset_ = true;
    } else if (observer_ != nullptr) {
        observer_->RowsReset();
        observer_->SelectionChanged();
    }
}

void ListPage::NotifyAboutToInsert(int first, int count) {
    // Before-change notices are skipped while redraw is off; the pending reset set by the matching
    // after-notice covers them.
    if (redraw_ && observer_ != nullptr) {
        observer_->RowsAboutToBeInserted(first, count);
    }
}

void ListPage::NotifyAboutToRemove(int first, int count) {
    if (redraw_ && observer_ != nullptr) {
        observer_->RowsAboutToBeRemoved(first, count);
    }
}

void ListPage::NotifyInserted(int first, int count) {
    if (!redraw_) {
        pendingReset_ = true;
    } else if (observer_ != nullptr) {
        observer_->RowsInserted(first, count);
    }
}

void ListPage::NotifyRemoved(int first, int count) {
    if (!redraw_) {
        pendingReset_ = true;
    } else if (observer_ != nullptr) {
        observer_->RowsRemoved(first, count);
    }
}

void ListPage::NotifySelection() {
    if (!redraw_) {
        pendingSelection_ = true;
    } else if (observer_ != nullptr) {
        observer_->SelectionChanged();
    }
}

void ListPage::NotifyShown(int row) {
    if (!redraw_) {
        // Only the latest requested row is kept; earlier requests in the batch are overwritten.
        pendingShow_ = row;
    } else if (observer_ != nullptr) {
        observer_->RowShown(row);
    }
}

}  // namespace farweave
