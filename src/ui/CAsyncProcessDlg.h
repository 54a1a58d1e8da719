#pragma once

#include <QDialog>

#include <cstdint>

#include "dialogs/AsyncProcessDialogModel.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace farweave {

class CXmlView;
class AsyncProcessPage;

// "Asynchronous process": every column of one row of the asynchronous page, the return value
// as an XML document, stepping with "P" and "N". The temporary XML file goes with the dialog.
class CAsyncProcessDlg : public QDialog {
    Q_OBJECT

  public:
    CAsyncProcessDlg(AsyncProcessPage& list, QWidget* parent, XmlRenderer::Limits limits = {});

    // Shows the first selected row; false when the list has none (then do not show the dialog).
    bool Open();
    void StepUp();
    void StepDown();

    const AsyncProcessDialogModel& Model() const { return model_; }
    QLineEdit* ProcessIdField() const { return processIdEdit_; }
    QLineEdit* ObjectField() const { return objectEdit_; }
    QLineEdit* OperationField() const { return operationEdit_; }
    QLineEdit* StatusField() const { return statusEdit_; }
    QLineEdit* StartTimeField() const { return startTimeEdit_; }
    QLineEdit* EndTimeField() const { return endTimeEdit_; }
    QPlainTextEdit* MessageField() const { return messageEdit_; }
    CXmlView* XmlView() const { return xmlView_; }
    QPushButton* UpButton() const { return upButton_; }
    QPushButton* DownButton() const { return downButton_; }

  private:
    void ShowModel();

    AsyncProcessDialogModel model_;
    std::uint64_t shownRender_ = 0;
    QLineEdit* processIdEdit_ = nullptr;
    QLineEdit* objectEdit_ = nullptr;
    QLineEdit* operationEdit_ = nullptr;
    QLineEdit* statusEdit_ = nullptr;
    QLineEdit* startTimeEdit_ = nullptr;
    QLineEdit* endTimeEdit_ = nullptr;
    QPlainTextEdit* messageEdit_ = nullptr;
    CXmlView* xmlView_ = nullptr;
    QPushButton* upButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
};

}  // namespace farweave
