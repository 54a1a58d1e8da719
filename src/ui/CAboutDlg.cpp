/*
 * Builds the About dialog: the program icon on the left, description and version labels stacked on
 * the right, and an OK button that accepts. Both texts come from the product string helpers and
 * are shown as plain text, so markup characters appear literally.
 */
#include "ui/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "ui/Icons.h"
#include "ui/QtText.h"

namespace farweave {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ToQ(LoadProductString(StringId::AboutCaption)));
    setObjectName(QStringLiteral("AboutDialog"));

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    // Top alignment keeps the icon beside the first line of a long description.
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    description_ = new QLabel(ToQ(AboutDescription()), this);
    description_->setObjectName(QStringLiteral("AboutDescription"));
    // Word wrap lets a long description fit the 400-pixel minimum width instead of widening the
    // dialog.
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    version_ = new QLabel(ToQ(AboutVersionText()), this);
    version_->setObjectName(QStringLiteral("AboutVersion"));
    version_->setTextFormat(Qt::PlainText);

    auto* texts = new QVBoxLayout;
    texts->addWidget(description_);
    texts->addSpacing(8);
    texts->addWidget(version_);
    // The stretch takes any spare height below the version, keeping both labels at the top.
    texts->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    // Stretch factor 1 gives the text column all the width left over beside the icon.
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    setMinimumWidth(400);
    // The wrapped description needs the height its width gives it; nothing here grows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace farweave
