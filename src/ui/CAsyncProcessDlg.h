#pragma once

#include <cstdint>

#include "dialogs/AsyncProcessDialogModel.h"
#include "ui/CSteppedDialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace farweave {

class CXmlView;
class AsyncProcessPage;

// "Asynchronous process": every column of one row of the asynchronous page, the return value
// as an XML document, stepping with "P" and "N". The temporary XML file goes with the dialog.
class CAsyncProcessDlg : public CSteppedDialog {
    Q_OBJECT

  public:
    CAsyncProcessDlg(AsyncProcessPage& list, QWidget* parent, XmlRenderer::Limits limits = {});

    const AsyncProcessDialogModel& Model() const { return model_; }
    QLineEdit* ProcessIdField() const { return processIdEdit_; }
    QLineEdit* ObjectField() const { return objectEdit_; }
    QLineEdit* OperationField() const { return operationEdit_; }
    QLineEdit* StatusField() const { return statusEdit_; }
    QLineEdit* StartTimeField() const { return startTimeEdit_; }
    QLineEdit* EndTimeField() const { return endTimeEdit_; }
    QPlainTextEdit* MessageField() const { return messageEdit_; }
    CXmlView* XmlView() const { return xmlView_; }

  private:
    void ShowFields() override;

    AsyncProcessDialogModel model_;
    std::uint64_t shownRender_ = 0;
    bool showingDocument_ = false;
    QLineEdit* processIdEdit_ = nullptr;
    QLineEdit* objectEdit_ = nullptr;
    QLineEdit* operationEdit_ = nullptr;
    QLineEdit* statusEdit_ = nullptr;
    QLineEdit* startTimeEdit_ = nullptr;
    QLineEdit* endTimeEdit_ = nullptr;
    QPlainTextEdit* messageEdit_ = nullptr;
    CXmlView* xmlView_ = nullptr;
};

}  // namespace farweave
