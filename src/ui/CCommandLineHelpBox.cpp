#include "ui/CCommandLineHelpBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CMonitorCommandLineInfo.h"

namespace farweave {

CCommandLineHelpBox::CCommandLineHelpBox(const QString& argument) : QDialog(nullptr) {
    setWindowTitle(QString::fromStdU16String(CommandLineHelpCaption().Text()));
    WideString text = CommandLineHelpText(WideString(argument.toStdU16String()));
    text_ = new QLabel(QString::fromStdU16String(text.Text()), this);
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CCommandLineHelpBox::Text() const {
    return text_->text();
}

}  // namespace farweave
