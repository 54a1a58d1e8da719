#pragma once

#include <QDialog>

class QPushButton;

namespace farweave {

class SteppedDialogModel;

// What both detail dialogs share around their model: opening on the first selected row, the
// "P" and "N" buttons, the title and the enabled "P" after every step. The derived dialog lays
// out its fields and fills them from its model.
class CSteppedDialog : public QDialog {
    Q_OBJECT

  public:
    // Shows the first selected row; false when the list has none (then do not show the dialog).
    bool Open();
    void StepUp();
    void StepDown();
    // Rows came or went under the dialog: the step buttons follow where the shown record is now.
    void ListChanged();

    QPushButton* UpButton() const { return upButton_; }
    QPushButton* DownButton() const { return downButton_; }

  protected:
    // model belongs to the derived dialog and is only used once it is built.
    CSteppedDialog(SteppedDialogModel& model, QWidget* parent);
    // Made by the derived dialog where its tab order wants them.
    void SetStepButtons(QPushButton* up, QPushButton* down);
    virtual void ShowFields() = 0;

  private:
    void ShowModel();
    void ShowStepButtons();

    SteppedDialogModel& model_;
    QPushButton* upButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
};

}  // namespace farweave
