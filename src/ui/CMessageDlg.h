#pragma once

#include <QDialog>

#include "dialogs/MessageDialogModel.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace farweave {

class DebugMessagePage;

// "Message": one debug message with its client and time, read-only, stepping through the
// debug page's list with "P" and "N".
class CMessageDlg : public QDialog {
    Q_OBJECT

  public:
    CMessageDlg(DebugMessagePage& list, QWidget* parent);

    // Shows the first selected row; false when the list has none (then do not show the dialog).
    bool Open();
    void StepUp();
    void StepDown();

    const MessageDialogModel& Model() const { return model_; }
    QLineEdit* ClientField() const { return clientEdit_; }
    QLineEdit* TimeField() const { return timeEdit_; }
    QPlainTextEdit* MessageField() const { return messageEdit_; }
    QPushButton* UpButton() const { return upButton_; }
    QPushButton* DownButton() const { return downButton_; }

  private:
    void ShowModel();

    MessageDialogModel model_;
    QLineEdit* clientEdit_ = nullptr;
    QLineEdit* timeEdit_ = nullptr;
    QPlainTextEdit* messageEdit_ = nullptr;
    QPushButton* upButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
};

}  // namespace farweave
