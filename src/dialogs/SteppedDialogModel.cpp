/*
 * Drives a detail dialog's stepping through RowStepper and calls the derived hooks: PrepareOpen
 * before the first row is sought, ShowCurrentRow after a successful open or step, ShowPosition
 * after a list change.
 */
#include "dialogs/SteppedDialogModel.h"

#include <utility>

namespace farweave {

SteppedDialogModel::SteppedDialogModel(ListPage& list, WideString templateTitle,
                                       RowStepper::RowKey key)
    : title_(std::move(templateTitle)), stepper_(list, std::move(key)) {}

bool SteppedDialogModel::Open() {
    PrepareOpen();
    if (!stepper_.Open()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

void SteppedDialogModel::ListChanged() {
    stepper_.ListChanged();
    // Only the title is refreshed; the fields keep the record already shown.
    ShowPosition();
}

bool SteppedDialogModel::StepUp() {
    if (!stepper_.StepUp()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

bool SteppedDialogModel::StepDown() {
    if (!stepper_.StepDown()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

}  // namespace farweave
