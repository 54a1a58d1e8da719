#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace farweave {

class ListPage;

// The "P"/"N" stepping of the two detail dialogs over a page's list. It reads the list as it
// is at each step and changes nothing but its selection marks: each row it moves to is marked
// selected and focused and scrolled into view, and the marks it set before stay as the list
// keeps them (a single-selection list keeps only the last).
//
// With a key, it steps by record, not by row number: rows that come or go above the current
// one (new debug messages at the top, a rebuilt list) move its row, and the step starts from
// wherever the record is now. Without a key, or once the record has gone, the row number counts.
class RowStepper {
  public:
    // The stable key of the record a row shows; none for a row without one.
    using RowKey = std::function<std::optional<std::uint64_t>(const ListPage& list, int row)>;

    explicit RowStepper(ListPage& list, RowKey key = {});

    // Opening: the first selected row (the lowest index) becomes the current row and is
    // marked. False, with no current row, when the list has none selected.
    bool Open();
    // The row directly above or below the current one, when there is one; false changes nothing.
    bool StepUp();
    bool StepDown();

    // -1 while none is shown; where the current record is now.
    int CurrentRow() const { return Locate(); }
    // "P" is enabled exactly while the current row is not the first; "N" always is.
    bool UpEnabled() const { return Locate() != 0; }

    ListPage& List() const { return list_; }

  private:
    int Locate() const;
    std::optional<int> RowAbove() const;
    std::optional<int> RowBelow() const;
    void MoveTo(int row);

    ListPage& list_;
    RowKey key_;
    int currentRow_ = -1;
    std::optional<std::uint64_t> currentKey_;
};

}  // namespace farweave
