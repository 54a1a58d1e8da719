#include "dialogs/RowStepper.h"

#include "pages/ListPage.h"

namespace farweave {

RowStepper::RowStepper(ListPage& list) : list_(list) {}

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

// The page may have been rebuilt by a refresh while the dialog is open, so a neighbour is
// asked of the list as it is now and must exist there.
std::optional<int> RowStepper::RowAbove() const {
    if (currentRow_ < 0) {
        return std::nullopt;
    }
    int row = currentRow_ - 1;
    if (row < 0 || row >= list_.RowCount()) {
        return std::nullopt;
    }
    return row;
}

std::optional<int> RowStepper::RowBelow() const {
    if (currentRow_ < 0) {
        return std::nullopt;
    }
    int row = currentRow_ + 1;
    if (row >= list_.RowCount()) {
        return std::nullopt;
    }
    return row;
}

void RowStepper::MoveTo(int row) {
    currentRow_ = row;
    list_.SelectAndShow(row);
}

}  // namespace farweave
