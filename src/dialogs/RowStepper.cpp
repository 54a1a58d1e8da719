#include "dialogs/RowStepper.h"

#include "pages/ListPage.h"

#include <utility>

namespace farweave {

RowStepper::RowStepper(ListPage& list, RowKey key) : list_(list), key_(std::move(key)) {}

bool RowStepper::Open() {
    std::optional<int> selected = list_.SelectedRow();
    if (!selected) {
        return false;
    }
    MoveTo(*selected);
    return true;
}

bool RowStepper::StepUp() {
    std::optional<int> row = RowAbove();
    if (!row) {
        return false;
    }
    MoveTo(*row);
    return true;
}

bool RowStepper::StepDown() {
    std::optional<int> row = RowBelow();
    if (!row) {
        return false;
    }
    MoveTo(*row);
    return true;
}

int RowStepper::CurrentRow() const {
    return Locate();
}

bool RowStepper::UpEnabled() const {
    return currentRow_ < 0 || RowAbove().has_value();
}

void RowStepper::ListChanged() {
    int row = Locate();
    if (row >= 0) {
        NoteNeighbours(row);
    }
}

// The page may have been rebuilt by a refresh or grown by new messages while the dialog is
// open, so a neighbour is asked of the list as it is now and must exist there.
int RowStepper::Locate() const {
    if (currentRow_ < 0 || !key_ || !currentKey_) {
        return currentRow_;
    }
    // Most often the record has not moved, or moved by the few rows that came since.
    if (currentRow_ < list_.RowCount() && key_(list_, currentRow_) == currentKey_) {
        return currentRow_;
    }
    for (int row = 0; row < list_.RowCount(); ++row) {
        if (key_(list_, row) == currentKey_) {
            return row;
        }
    }
    return -1;
}

void RowStepper::NoteNeighbours(int row) {
    above_.clear();
    below_.clear();
    if (!key_) {
        return;
    }
    for (int other = row - 1; other >= 0 && static_cast<int>(above_.size()) < kNeighbours;
         --other) {
        if (std::optional<std::uint64_t> key = key_(list_, other)) {
            above_.push_back(*key);
        }
    }
    for (int other = row + 1;
         other < list_.RowCount() && static_cast<int>(below_.size()) < kNeighbours; ++other) {
        if (std::optional<std::uint64_t> key = key_(list_, other)) {
            below_.push_back(*key);
        }
    }
}

std::optional<int> RowStepper::NearestLeft(const std::vector<std::uint64_t>& keys) const {
    for (std::uint64_t wanted : keys) {
        for (int row = 0; row < list_.RowCount(); ++row) {
            if (key_(list_, row) == wanted) {
                return row;
            }
        }
    }
    return std::nullopt;
}

// The first row the view shows from row on, in the direction of step.
std::optional<int> RowStepper::ShownFrom(int row, int step) const {
    for (; row >= 0 && row < list_.RowCount(); row += step) {
        if (list_.IsRowShown(row)) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<int> RowStepper::RowAbove() const {
    int current = Locate();
    if (current >= list_.RowCount()) {
        // A row number past the end: nothing stands directly above it any more.
        return std::nullopt;
    }
    if (current >= 0) {
        return ShownFrom(current - 1, -1);
    }
    if (currentRow_ < 0 || !key_) {
        return std::nullopt;
    }
    // Gone: the row that stood above it, or none when all its former neighbours went too.
    std::optional<int> neighbour = NearestLeft(above_);
    return neighbour ? ShownFrom(*neighbour, -1) : std::nullopt;
}

std::optional<int> RowStepper::RowBelow() const {
    int current = Locate();
    if (current >= 0) {
        return ShownFrom(current + 1, 1);
    }
    if (currentRow_ < 0 || !key_) {
        return std::nullopt;
    }
    std::optional<int> neighbour = NearestLeft(below_);
    return neighbour ? ShownFrom(*neighbour, 1) : std::nullopt;
}

void RowStepper::MoveTo(int row) {
    currentRow_ = row;
    currentKey_ = key_ ? key_(list_, row) : std::nullopt;
    NoteNeighbours(row);
    list_.SelectAndShow(row);
}

}  // namespace farweave
