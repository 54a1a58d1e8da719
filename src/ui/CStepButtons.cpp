/*
 * Small factories the two detail dialogs share: icon-only step buttons known by a letter, a column
 * to stack them, a read-only message view, and the Close row that ends a dialog's layout. FitText
 * measures a line edit's current text the way the style measures a line edit and raises the
 * field's minimum width to fit. The parents passed in own the widgets made here.
 */
#include "ui/CStepButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QWidget>

namespace farweave {

namespace {

QPushButton* MakeStepButton(QWidget* parent, const QString& letter, QStyle::StandardPixmap arrow) {
    auto* button = new QPushButton(parent);
    button->setObjectName(letter);
    button->setAccessibleName(letter);
    // The visible face is only the standard arrow, so the letter set above is how findChild and
    // assistive tools tell the two buttons apart.
    button->setIcon(parent->style()->standardIcon(arrow, nullptr, button));
    // Not auto-default, so Enter in a dialog never steps to another record.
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

void CStepButtons::FitText(QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    // The frame width counts in the style's sizing only when the edit draws a frame.
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, field)
                                         : 0;
    // As the line edit measures itself: its text margins and a cursor's width each side.
    constexpr int kMargins = 2 * 2 + 2;
    QMargins text = field->textMargins();
    QMargins contents = field->contentsMargins();
    int width = field->fontMetrics().horizontalAdvance(field->text()) + kMargins + text.left() +
                text.right() + contents.left() + contents.right();
    // The style adds its own frame and padding around the text width; only the width of the result
    // is used.
    QSize needed = field->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(width, field->sizeHint().height()), field);
    if (needed.width() > field->minimumWidth()) {
        field->setMinimumWidth(needed.width());
    }
}

QVBoxLayout* CStepButtons::Column(QPushButton* up, QPushButton* down) {
    auto* steps = new QVBoxLayout;
    steps->addWidget(up);
    steps->addWidget(down);
    steps->addStretch(1);
    return steps;
}

QPlainTextEdit* CStepButtons::MakeMessageView(QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return view;
}

void CStepButtons::FinishDialog(QDialog* dialog, QLayout* fields, int width, int height) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    // Close carries the reject role, so it ends the dialog through reject, as Escape does.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    // Stretch factor 1 gives the fields all the extra height and leaves the button row at its
    // natural size.
    layout->addLayout(fields, 1);
    layout->addWidget(buttons);
    dialog->resize(width, height);
}

}  // namespace farweave
