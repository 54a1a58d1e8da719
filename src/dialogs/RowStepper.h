#pragma once

#include <optional>

namespace farweave {

class ListPage;

// The "P"/"N" stepping of the two detail dialogs over a page's list. It reads the list as it
// is at each step and changes nothing but its selection marks: each row it moves to is marked
// selected and focused and scrolled into view, and the marks it set before stay as the list
// keeps them (a single-selection list keeps only the last).
class RowStepper {
  public:
    explicit RowStepper(ListPage& list);

    // Opening: the first selected row (the lowest index) becomes the current row and is
    // marked. False, with no current row, when the list has none selected.
    bool Open();
    // The row directly above or below the current one, when there is one; false changes nothing.
    bool StepUp();
    bool StepDown();

    // -1 while none is shown.
    int CurrentRow() const { return currentRow_; }
    // "P" is enabled exactly while the current row is not the first; "N" always is.
    bool UpEnabled() const { return currentRow_ != 0; }

    ListPage& List() const { return list_; }

  private:
    std::optional<int> RowAbove() const;
    std::optional<int> RowBelow() const;
    void MoveTo(int row);

    ListPage& list_;
    int currentRow_ = -1;
};

}  // namespace farweave
