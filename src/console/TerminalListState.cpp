/*
 * Keeps one page's place in the terminal view: a sort column that steps through the page's columns
 * and its own order, a filter, the page rows shown, and the selection held both as an index into
 * those rows and as the key of its record. Update rebuilds the shown rows from a
 * TerminalPageSource by filtering, then stable-sorting. It then places the selection on the newest
 * row when following, else on the record whose key was selected, else at the old index. Every move
 * goes through SelectIndex, which records the key that the next Update looks for. ScrollTop reads
 * the selection as last set, so the window it returns fits the latest Update or move.
 */
#include "console/TerminalListState.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "console/TerminalPageSource.h"

namespace farweave {

void TerminalListState::StepSort(int step, int columnCount) {
    // With no columns there is nothing to sort by, so the view falls back to the page's order.
    if (columnCount <= 0) {
        sortColumn_.reset();
        return;
    }
    // -1 stands for the page's own order, between the last column and the first.
    int position = sortColumn_.value_or(-1) + (step < 0 ? -1 : 1);
    // With 3 columns, stepping +1 from column 2 gives 3, which wraps to -1 (page order); stepping
    // -1 from page order gives -2, which wraps to column 2.
    if (position >= columnCount) {
        position = -1;
    } else if (position < -1) {
        position = columnCount - 1;
    }
    sortColumn_ = position < 0 ? std::nullopt : std::optional<int>(position);
}

void TerminalListState::SetFilter(const std::string& text) {
    filter_ = RowFilter(text);
}

void TerminalListState::Update(const TerminalPageSource& source) {
    // Saved before the reset below, so the last fallback can keep the selection at the same index.
    const std::optional<int> previous = selected_;
    shown_.clear();
    shown_.reserve(static_cast<std::size_t>(source.RowCount()));
    for (int row = 0; row < source.RowCount(); ++row) {
        if (!filter_.Active() || source.Matches(filter_, row)) {
            shown_.push_back(row);
        }
    }
    // Without a sort of the view's own the rows keep the order the page asks for.
    std::optional<std::pair<int, bool>> sort;
    // A saved column past the page's current column count is ignored but kept, and the page's sort
    // applies meanwhile.
    if (sortColumn_ && *sortColumn_ < source.ColumnCount()) {
        sort.emplace(*sortColumn_, ascending_);
    } else if (const auto pageSort = source.PageSort()) {
        sort.emplace(pageSort->column, pageSort->ascending);
    }
    if (sort) {
        const auto [column, ascending] = *sort;
        // A descending sort swaps the arguments rather than negating the result, so rows that tie
        // keep their filtered page order in both directions.
        std::stable_sort(shown_.begin(), shown_.end(), [&](int a, int b) {
            return ascending ? source.Less(a, b, column) : source.Less(b, a, column);
        });
    }
    selected_.reset();
    if (shown_.empty()) {
        return;
    }
    // Following takes precedence over the remembered key, but only if the newest row passed the
    // filter.
    if (following_) {
        if (std::optional<int> newest = source.NewestRow()) {
            auto at = std::find(shown_.begin(), shown_.end(), *newest);
            if (at != shown_.end()) {
                SelectIndex(static_cast<int>(at - shown_.begin()), source);
                return;
            }
        }
    }
    if (std::optional<int> row = source.FindKey(selectedKey_)) {
        auto at = std::find(shown_.begin(), shown_.end(), *row);
        if (at != shown_.end()) {
            SelectIndex(static_cast<int>(at - shown_.begin()), source);
            return;
        }
    }
    // The selected record left (or is filtered out): the selection stays at its place.
    SelectIndex(std::min(previous.value_or(0), static_cast<int>(shown_.size()) - 1), source);
}

std::optional<int> TerminalListState::SelectedRow() const {
    if (!selected_) {
        return std::nullopt;
    }
    // selected_ is set only by SelectIndex, which clamps it, and Update clears it before
    // rebuilding shown_, so it indexes within shown_.
    return shown_[static_cast<std::size_t>(*selected_)];
}

void TerminalListState::SelectIndex(int index, const TerminalPageSource& source) {
    if (shown_.empty()) {
        selected_.reset();
        return;
    }
    index = std::clamp(index, 0, static_cast<int>(shown_.size()) - 1);
    selected_ = index;
    // The key is refreshed on every selection so that the next Update can follow the record.
    selectedKey_ = source.Key(shown_[static_cast<std::size_t>(index)]);
}

void TerminalListState::Move(int rows, const TerminalPageSource& source) {
    // With nothing selected, the move counts from the first row.
    SelectIndex(selected_.value_or(0) + rows, source);
}

void TerminalListState::Home(const TerminalPageSource& source) {
    SelectIndex(0, source);
}

void TerminalListState::End(const TerminalPageSource& source) {
    SelectIndex(static_cast<int>(shown_.size()) - 1, source);
}

int TerminalListState::ScrollTop(int height) {
    const int count = static_cast<int>(shown_.size());
    // A window that holds every row, or has no height, never scrolls.
    if (height <= 0 || count <= height) {
        top_ = 0;
        return top_;
    }
    if (selected_) {
        // The window moves only as far as needed: with height 10, top 0 and selection 12, top
        // becomes 3.
        if (*selected_ < top_) {
            top_ = *selected_;
        } else if (*selected_ >= top_ + height) {
            top_ = *selected_ - height + 1;
        }
    }
    // Also pulls the window back when rows left since the last call, so it never ends past the
    // last row.
    top_ = std::clamp(top_, 0, count - height);
    return top_;
}

}  // namespace farweave
