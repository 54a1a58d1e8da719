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

CMessageDlg::CMessageDlg(DebugMessagePage& list, QWidget* parent) : QDialog(parent), model_(list) {
    setWindowTitle(ToQ(model_.Title()));

    clientEdit_ = new QLineEdit(this);
    clientEdit_->setReadOnly(true);
    timeEdit_ = new QLineEdit(this);
    timeEdit_->setReadOnly(true);
    messageEdit_ = CStepButtons::MakeMessageView(this);
    upButton_ = CStepButtons::MakeUp(this);
    downButton_ = CStepButtons::MakeDown(this);

    auto* clientLabel = new QLabel(QStringLiteral("C&lient"), this);
    clientLabel->setBuddy(clientEdit_);
    auto* timeLabel = new QLabel(QStringLiteral("&Time"), this);
    timeLabel->setBuddy(timeEdit_);
    auto* messageLabel = new QLabel(QStringLiteral("&Message"), this);
    messageLabel->setBuddy(messageEdit_);

    QVBoxLayout* steps = CStepButtons::Column(upButton_, downButton_);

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

    connect(upButton_, &QPushButton::clicked, this, &CMessageDlg::StepUp);
    connect(downButton_, &QPushButton::clicked, this, &CMessageDlg::StepDown);
}

bool CMessageDlg::Open() {
    bool shown = model_.Open();
    ShowModel();
    return shown;
}

void CMessageDlg::StepUp() {
    if (model_.StepUp()) {
        ShowModel();
    }
}

void CMessageDlg::StepDown() {
    if (model_.StepDown()) {
        ShowModel();
    }
}

void CMessageDlg::ShowModel() {
    upButton_->setEnabled(model_.UpEnabled());
    setWindowTitle(ToQ(model_.Title()));
    clientEdit_->setText(ToQ(model_.Client()));
    timeEdit_->setText(ToQ(model_.Time()));
    messageEdit_->setPlainText(CStepButtons::ViewLines(ToQ(model_.Message())));
}

}  // namespace farweave
