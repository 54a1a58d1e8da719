#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pages/RowFilter.h"

namespace farweave {

class TerminalPageSource;

// The reader's place in one page of the terminal view: its sort, its filter, the row selected
// (held by key, so it stays on its record when rows come, go or move) and the first row shown.
class TerminalListState {
  public:
    // No sort column: the page's own order.
    std::optional<int> SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return ascending_; }
    // One column to the right (step +1) or left (-1); past either end the page's own order.
    void StepSort(int step, int columnCount);
    void ReverseSort() { ascending_ = !ascending_; }

    // The filter as typed; an expression that does not compile leaves every row shown.
    void SetFilter(const std::string& text);
    const RowFilter& Filter() const { return filter_; }

    // Works out the rows shown from the page as it stands now, and where the selection is.
    void Update(const TerminalPageSource& source);
    // Page rows in the order shown.
    const std::vector<int>& Shown() const { return shown_; }
    // Index into Shown(); none when no row is shown.
    std::optional<int> Selected() const { return selected_; }
    // Page row and key of the row shown selected.
    std::optional<int> SelectedRow() const;
    const std::string& SelectedKey() const { return selectedKey_; }

    // Moves by rows (negative: up), clamped to the shown rows.
    void Move(int rows, const TerminalPageSource& source);
    void Home(const TerminalPageSource& source);
    void End(const TerminalPageSource& source);
    // Keeps the selection within a window of height rows and returns its first row.
    int ScrollTop(int height);

    // Debug page only: the selection goes to the newest message at each update.
    bool Following() const { return following_; }
    void SetFollowing(bool on) { following_ = on; }

  private:
    void SelectIndex(int index, const TerminalPageSource& source);

    std::optional<int> sortColumn_;
    bool ascending_ = true;
    RowFilter filter_;
    std::vector<int> shown_;
    std::optional<int> selected_;
    std::string selectedKey_;
    int top_ = 0;
    bool following_ = false;
};

}  // namespace farweave
