/*
 * Shows command-line help as plain, selectable text under one centred OK button. The text is
 * either the help produced for an argument or a usage error's own text, and both constructors
 * finish in Build.
 */
#include "ui/CCommandLineHelpBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CMonitorCommandLineInfo.h"

namespace farweave {

CCommandLineHelpBox::CCommandLineHelpBox(const QString& argument) : QDialog(nullptr) {
    // The argument passes into the program's wide-string type as UTF-16, and the help text comes
    // back the same way.
    WideString text = CommandLineHelpText(WideString(argument.toStdU16String()));
    Build(QString::fromStdU16String(text.Text()));
}

CCommandLineHelpBox::CCommandLineHelpBox(const UsageError& error) : QDialog(nullptr) {
    Build(error.text);
}

void CCommandLineHelpBox::Build(const QString& text) {
    setWindowTitle(QString::fromStdU16String(CommandLineHelpCaption().Text()));
    text_ = new QLabel(text, this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(16);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    // The text is not wrapped and the dialog is fixed to the size of its contents, so each help
    // line keeps its full width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CCommandLineHelpBox::Text() const {
    return text_->text();
}

}  // namespace farweave
