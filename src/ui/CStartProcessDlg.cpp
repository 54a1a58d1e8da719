/*
 * Builds the prompt for a periodic process's path: a labelled line edit, a default Start button
 * and Cancel, stacked in one column. Accepting copies the field's text into the stored path before
 * the dialog closes, so ProcessPath holds the path only once the dialog has been accepted.
 */
#include "ui/CStartProcessDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace farweave {

CStartProcessDlg::CStartProcessDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Start a periodic process"));

    pathEdit_ = new QLineEdit(this);
    auto* label = new QLabel(QStringLiteral("&Full path to periodic process"), this);
    // The buddy makes the label's &F mnemonic move focus to the path field.
    label->setBuddy(pathEdit_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* start = buttons->addButton(QStringLiteral("&Start"), QDialogButtonBox::AcceptRole);
    // Default, so Enter in the field presses Start.
    start->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CStartProcessDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(pathEdit_);
    // A taller window keeps the label on its field and the buttons at the bottom.
    layout->addStretch(1);
    layout->addWidget(buttons);
    setMinimumWidth(480);
    pathEdit_->setFocus();
}

void CStartProcessDlg::accept() {
    // Stored before QDialog::accept, so the path is already set when the accepted and finished
    // signals fire; nothing is trimmed or checked.
    processPath_ = WideString(pathEdit_->text().toStdU16String());
    QDialog::accept();
}

}  // namespace farweave
