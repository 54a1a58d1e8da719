#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace farweave {

class ListPage;

// The "P"/"N" stepping of the two detail dialogs over a page's list. It reads the list as it
// is at each step and changes nothing but its selection marks: each row it moves to is marked
// selected and focused and scrolled into view, and the marks it set before stay as the list
// keeps them (a single-selection list keeps only the last).
//
// With a key, it steps by record, not by row number: rows that come or go above the current
// one (new debug messages at the top, a rebuilt list) move its row, and the step starts from
// wherever the record is now. Once the record has gone, the step starts from where it stood:
// between the nearest of its former neighbours that are still there. Without a key the row
// number counts. Rows the list's view hides (ListPage::IsRowShown) are stepped over.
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

    // Where the current record is now: -1 while none is shown or once a keyed record has gone.
    int CurrentRow() const;
    // "P" is enabled exactly while a row is shown above the current one; "N" always is.
    bool UpEnabled() const;
    // The list changed: notes the current record's neighbours while it is still there.
    void ListChanged();

    ListPage& List() const { return list_; }

  private:
    // How many neighbours on each side are remembered for a record that goes.
    static constexpr int kNeighbours = 16;

    // The record's row now; for a keyless stepper the row number. -1 for none.
    int Locate() const;
    void NoteNeighbours(int row);
    // The row of the nearest remembered neighbour still in the list; none when all have gone.
    std::optional<int> NearestLeft(const std::vector<std::uint64_t>& keys) const;
    std::optional<int> ShownFrom(int row, int step) const;
    std::optional<int> RowAbove() const;
    std::optional<int> RowBelow() const;
    void MoveTo(int row);

    ListPage& list_;
    RowKey key_;
    int currentRow_ = -1;
    std::optional<std::uint64_t> currentKey_;
    // Nearest first.
    std::vector<std::uint64_t> above_;
    std::vector<std::uint64_t> below_;
};

}  // namespace farweave
