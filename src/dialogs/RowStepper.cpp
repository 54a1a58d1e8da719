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
    return currentRow_;
}

std::optional<int> RowStepper::RowAbove() const {
    int current = Locate();
    if (current < 0) {
        return std::nullopt;
    }
    int row = current - 1;
    if (row < 0 || row >= list_.RowCount()) {
        return std::nullopt;
    }
    return row;
}

std::optional<int> RowStepper::RowBelow() const {
    int current = Locate();
    if (current < 0) {
        return std::nullopt;
    }
    int row = current + 1;
    if (row >= list_.RowCount()) {
        return std::nullopt;
    }
    return row;
}

void RowStepper::MoveTo(int row) {
    currentRow_ = row;
    currentKey_ = key_ ? key_(list_, row) : std::nullopt;
    list_.SelectAndShow(row);
}

}  // namespace farweave
