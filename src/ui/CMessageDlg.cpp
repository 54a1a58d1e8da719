/*
 * Builds the read-only message detail dialog over a MessageDialogModel made from the debug page's
 * list, and fills its three fields from the model's current message. The stepped base dialog gets
 * the model and the up and down buttons; ShowFields is its hook for putting the current message on
 * screen.
 */
#include "ui/CMessageDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/CStepButtons.h"
#include "ui/QtText.h"

namespace farweave {

CMessageDlg::CMessageDlg(DebugMessagePage& list, QWidget* parent)
    : CSteppedDialog(model_, parent), model_(list) {
    setWindowTitle(ToQ(model_.Title()));

    clientEdit_ = new QLineEdit(this);
    clientEdit_->setReadOnly(true);
    timeEdit_ = new QLineEdit(this);
    timeEdit_->setReadOnly(true);
    messageEdit_ = CStepButtons::MakeMessageView(this);
    QPushButton* up = CStepButtons::MakeUp(this);
    QPushButton* down = CStepButtons::MakeDown(this);
    // The step buttons go to the base before the layout takes them into the step column.
    SetStepButtons(up, down);

    // The ampersand marks each label's mnemonic letter, and setBuddy sends that accelerator to the
    // field below the label.
    auto* clientLabel = new QLabel(QStringLiteral("C&lient"), this);
    clientLabel->setBuddy(clientEdit_);
    auto* timeLabel = new QLabel(QStringLiteral("&Time"), this);
    timeLabel->setBuddy(timeEdit_);
    auto* messageLabel = new QLabel(QStringLiteral("&Message"), this);
    messageLabel->setBuddy(messageEdit_);

    QVBoxLayout* steps = CStepButtons::Column(up, down);

    // Labels span both columns on rows 0, 2 and 4, and fields sit in column 1 so they are indented
    // under them. The step buttons share row 5 with the message view, and column 1 and row 5
    // stretch so the message view takes any extra size.
    auto* grid = new QGridLayout;
    grid->addWidget(clientLabel, 0, 0, 1, 2);
    grid->addWidget(clientEdit_, 1, 1);
    grid->addWidget(timeLabel, 2, 0, 1, 2);
    grid->addWidget(timeEdit_, 3, 1);
    grid->addWidget(messageLabel, 4, 0, 1, 2);
    grid->addLayout(steps, 5, 0);
    grid->addWidget(messageEdit_, 5, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    CStepButtons::FinishDialog(this, grid, 620, 420);
}

void CMessageDlg::ShowFields() {
    clientEdit_->setText(ToQ(model_.Client()));
    timeEdit_->setText(ToQ(model_.Time()));
    // Runs after setText, so it works on the time text just shown.
    CStepButtons::FitText(timeEdit_);
    messageEdit_->setPlainText(ToQ(model_.Message()));
}

}  // namespace farweave
