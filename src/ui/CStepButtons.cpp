#include "ui/CStepButtons.h"

#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace farweave {

namespace {

QPushButton* MakeStepButton(QWidget* parent, const QString& letter, QStyle::StandardPixmap arrow) {
    auto* button = new QPushButton(parent);
    button->setObjectName(letter);
    button->setAccessibleName(letter);
    button->setIcon(parent->style()->standardIcon(arrow, nullptr, button));
    button->setAutoDefault(false);
    button->setFixedSize(28, 28);
    return button;
}

}  // namespace

QPushButton* CStepButtons::MakeUp(QWidget* parent) {
    return MakeStepButton(parent, QStringLiteral("P"), QStyle::SP_ArrowUp);
}

QPushButton* CStepButtons::MakeDown(QWidget* parent) {
    return MakeStepButton(parent, QStringLiteral("N"), QStyle::SP_ArrowDown);
}

QString CStepButtons::ViewLines(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines;
}

}  // namespace farweave
