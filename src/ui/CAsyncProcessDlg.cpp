/*
 * Shows one row of the asynchronous process page in a stepping dialog: read-only fields for the
 * row's columns, an XML view of the return value and a message box. The data comes from an
 * AsyncProcessDialogModel built over the page and the render limits, and the same model is handed
 * to CSteppedDialog. Stepping goes through the up and down buttons passed to SetStepButtons.
 * ShowFields, which overrides the base, copies the model's current fields into the widgets.
 */
#include "ui/CAsyncProcessDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/CStepButtons.h"
#include "ui/CXmlView.h"
#include "ui/QtText.h"

namespace farweave {

namespace {

// The fields can be selected and copied but not edited.
QLineEdit* ReadOnlyField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    return field;
}

}  // namespace

CAsyncProcessDlg::CAsyncProcessDlg(AsyncProcessPage& list, QWidget* parent,
                                   XmlRenderer::Limits limits)
    : CSteppedDialog(model_, parent), model_(list, limits) {
    setWindowTitle(ToQ(model_.Title()));

    processIdEdit_ = ReadOnlyField(this);
    objectEdit_ = ReadOnlyField(this);
    operationEdit_ = ReadOnlyField(this);
    statusEdit_ = ReadOnlyField(this);
    startTimeEdit_ = ReadOnlyField(this);
    endTimeEdit_ = ReadOnlyField(this);
    messageEdit_ = CStepButtons::MakeMessageView(this);
    xmlView_ = new CXmlView(this);
    QPushButton* up = CStepButtons::MakeUp(this);
    QPushButton* down = CStepButtons::MakeDown(this);
    SetStepButtons(up, down);

    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };

    auto* grid = new QGridLayout;
    int row = 0;
    // Each field takes two rows: its label spans columns 0 and 1, and the field spans columns 1
    // and 2 beneath it, so fields sit indented from their labels.
    auto addField = [&](const char* text, QWidget* field) {
        grid->addWidget(label(text), row++, 0, 1, 2);
        grid->addWidget(field, row++, 1, 1, 2);
    };
    addField("Process ID", processIdEdit_);
    addField("Object", objectEdit_);
    addField("Operation", operationEdit_);
    addField("Status", statusEdit_);
    // Start and end times share rows: their labels sit side by side, with the two fields below,
    // start in column 1 and end in column 2.
    grid->addWidget(label("Start Time"), row, 0, 1, 2);
    grid->addWidget(label("End Time"), row++, 2);
    grid->addWidget(startTimeEdit_, row, 1);
    grid->addWidget(endTimeEdit_, row++, 2);

    grid->addWidget(label("Return Value"), row++, 0, 1, 3);
    // Column 0 beside the return value holds the step buttons, and the XML view's row gets three
    // times the stretch of the message's.
    QVBoxLayout* steps = CStepButtons::Column(up, down);
    grid->addLayout(steps, row, 0);
    grid->addWidget(xmlView_, row, 1, 1, 2);
    grid->setRowStretch(row++, 3);

    grid->addWidget(label("Message"), row++, 0, 1, 3);
    grid->addWidget(messageEdit_, row, 1, 1, 2);
    grid->setRowStretch(row++, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    CStepButtons::FinishDialog(this, grid, 640, 640);
}

void CAsyncProcessDlg::ShowFields() {
    const AsyncProcessDialogModel::Fields& fields = model_.GetFields();
    // Never the document of another row: what does not render is shown as the text it is.
    if (model_.Rendered() != nullptr) {
        // The document is shown again only when the model has rendered anew or the view last
        // showed plain text, so stepping onto the same render leaves the view as it is.
        if (model_.RenderCount() != shownRender_ || !showingDocument_) {
            shownRender_ = model_.RenderCount();
            xmlView_->ShowDocument(*model_.Rendered());
        }
        showingDocument_ = true;
    } else {
        // With no rendered document, the note and the value as it arrived are shown as text
        // instead.
        xmlView_->ShowText(QString::fromUtf8(model_.ReturnValueNote()),
                           ToQ(model_.ReturnValueAsArrived()));
        showingDocument_ = false;
    }
    processIdEdit_->setText(ToQ(fields.processId));
    objectEdit_->setText(ToQ(fields.object));
    operationEdit_->setText(ToQ(fields.operation));
    statusEdit_->setText(ToQ(fields.status));
    startTimeEdit_->setText(ToQ(fields.startTime));
    endTimeEdit_->setText(ToQ(fields.endTime));
    // The time fields are fitted after their text is set, since the fit depends on that text.
    CStepButtons::FitText(startTimeEdit_);
    CStepButtons::FitText(endTimeEdit_);
    messageEdit_->setPlainText(ToQ(fields.message));
}

}  // namespace farweave
