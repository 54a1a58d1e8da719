#pragma once

#include "dialogs/MessageDialogModel.h"
#include "ui/CSteppedDialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace farweave {

class DebugMessagePage;

// "Message": one debug message with its client and time, read-only, stepping through the
// debug page's list with "P" and "N".
class CMessageDlg : public CSteppedDialog {
    Q_OBJECT

  public:
    CMessageDlg(DebugMessagePage& list, QWidget* parent);

    const MessageDialogModel& Model() const { return model_; }
    QLineEdit* ClientField() const { return clientEdit_; }
    QLineEdit* TimeField() const { return timeEdit_; }
    QPlainTextEdit* MessageField() const { return messageEdit_; }

  private:
    void ShowFields() override;

    MessageDialogModel model_;
    QLineEdit* clientEdit_ = nullptr;
    QLineEdit* timeEdit_ = nullptr;
    QPlainTextEdit* messageEdit_ = nullptr;
};

}  // namespace farweave
