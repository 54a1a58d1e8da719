/*
 * Runs the stepping of the detail dialogs through their model: opening or stepping asks the model
 * first, then redraws the P button's enabled state, the title and the derived dialog's fields. The
 * buttons only step once SetStepButtons has connected them.
 */
#include "ui/CSteppedDialog.h"

#include <QPushButton>

#include "dialogs/SteppedDialogModel.h"
#include "ui/QtText.h"

namespace farweave {

CSteppedDialog::CSteppedDialog(SteppedDialogModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {}

void CSteppedDialog::SetStepButtons(QPushButton* up, QPushButton* down) {
    upButton_ = up;
    downButton_ = down;
    connect(upButton_, &QPushButton::clicked, this, &CSteppedDialog::StepUp);
    connect(downButton_, &QPushButton::clicked, this, &CSteppedDialog::StepDown);
}

bool CSteppedDialog::Open() {
    // The fields are drawn whatever the model returns, so a false open still leaves the view in
    // step with the model.
    bool shown = model_.Open();
    ShowModel();
    return shown;
}

void CSteppedDialog::StepUp() {
    // A false step means the model did not move, so nothing is redrawn.
    if (model_.StepUp()) {
        ShowModel();
    }
}

void CSteppedDialog::StepDown() {
    if (model_.StepDown()) {
        ShowModel();
    }
}

void CSteppedDialog::ListChanged() {
    model_.ListChanged();
    ShowStepButtons();
    setWindowTitle(ToQ(model_.Title()));
}

void CSteppedDialog::ShowStepButtons() {
    if (upButton_ != nullptr) {
        upButton_->setEnabled(model_.UpEnabled());
    }
}

void CSteppedDialog::ShowModel() {
    ShowStepButtons();
    setWindowTitle(ToQ(model_.Title()));
    ShowFields();
}

}  // namespace farweave
