/*
 * Builds the modeless find dialog. The search field, a match-case box and the up/down radios sit
 * in a grid beside a column holding Find Next and Cancel. Find Next only emits findNextRequested;
 * the owner reads SearchText, Down and MatchCase and does the search itself. Cancel rejects the
 * dialog.
 */
#include "ui/CFindDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "ui/QtText.h"

namespace farweave {

namespace {

using qt_texts::Text;

}  // namespace

CFindDlg::CFindDlg(QWidget* parent, const QString& searchText) : QDialog(parent) {
    setWindowTitle(Text(StringId::FindCaption));
    // Not modal, so the window behind stays usable while the dialog is open.
    setModal(false);

    searchEdit_ = new QLineEdit(searchText, this);
    auto* searchLabel = new QLabel(Text(StringId::FindWhat), this);
    searchLabel->setBuddy(searchEdit_);
    matchCaseCheck_ = new QCheckBox(Text(StringId::FindMatchCase), this);

    upRadio_ = new QRadioButton(Text(StringId::FindUp), this);
    downRadio_ = new QRadioButton(Text(StringId::FindDown), this);
    // Down is checked at the start; both radios end up inside the same group box, which makes them
    // exclusive.
    downRadio_->setChecked(true);
    auto* direction = new QGroupBox(Text(StringId::FindDirection), this);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(upRadio_);
    directionLayout->addWidget(downRadio_);

    findNextButton_ = new QPushButton(Text(StringId::FindNext), this);
    // Being the default button, Find Next answers Enter pressed in the search field.
    findNextButton_->setDefault(true);
    auto* cancel = new QPushButton(Text(StringId::FindCancel), this);
    // Cancel never becomes the default button, even when it has focus, so Enter keeps meaning Find
    // Next.
    cancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(searchLabel, 0, 0);
    grid->addWidget(searchEdit_, 0, 1, 1, 2);
    // Aligned to the bottom so the check box lines up with the lower edge of the direction box
    // beside it.
    grid->addWidget(matchCaseCheck_, 1, 0, 1, 2, Qt::AlignBottom);
    grid->addWidget(direction, 1, 2);
    grid->setColumnStretch(1, 1);
    // A taller window gives its room to an empty row below, not to the direction box.
    grid->setRowStretch(2, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(findNextButton_);
    buttons->addWidget(cancel);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // Nothing to search for: nothing to ask.
    auto enable = [this] { findNextButton_->setEnabled(!searchEdit_->text().isEmpty()); };
    // Run once now, so a dialog opened with an empty text starts with Find Next disabled.
    enable();
    connect(searchEdit_, &QLineEdit::textChanged, this, enable);
    connect(findNextButton_, &QPushButton::clicked, this, &CFindDlg::findNextRequested);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The earlier search text is selected, so typing replaces it.
    searchEdit_->selectAll();
    searchEdit_->setFocus();
}

QString CFindDlg::SearchText() const {
    return searchEdit_->text();
}

bool CFindDlg::Down() const {
    return downRadio_->isChecked();
}

bool CFindDlg::MatchCase() const {
    return matchCaseCheck_->isChecked();
}

}  // namespace farweave
