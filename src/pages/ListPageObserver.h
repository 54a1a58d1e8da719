#pragma once

namespace farweave {

// What a view mirroring a page model is told after each change. While a page's redrawing is
// switched off, nothing is reported; switching it on reports the batch as one RowsReset.
class ListPageObserver {
  public:
    virtual ~ListPageObserver() = default;

    virtual void ColumnsChanged() {}
    virtual void RowsReset() {}
    // Before the rows change, while the page still holds the rows as they were.
    virtual void RowsAboutToBeInserted(int /*first*/, int /*count*/) {}
    virtual void RowsAboutToBeRemoved(int /*first*/, int /*count*/) {}
    virtual void RowsInserted(int /*first*/, int /*count*/) {}
    virtual void RowsRemoved(int /*first*/, int /*count*/) {}
    // Cell texts or the image of one row.
    virtual void RowChanged(int /*row*/) {}
    // The records of count rows from first were replaced in place: same rows, other values.
    virtual void RowsChanged(int first, int count) {
        for (int row = first; row < first + count; ++row) {
            RowChanged(row);
        }
    }
    // The rows are to be shown in another order; the rows themselves stay.
    virtual void SortChanged() {}
    // Selected rows or the focused row.
    virtual void SelectionChanged() {}
    // Scroll the row into view.
    virtual void RowShown(int /*row*/) {}
};

}  // namespace farweave
