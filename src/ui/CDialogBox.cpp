/*
 * Shows a dialog's refusal text, either through a function the caller supplies or, when that
 * function is empty, through a plain-text warning box.
 */
#include "ui/CDialogBox.h"

#include <QMessageBox>

#include "app/ProductTexts.h"

namespace farweave {

void CDialogBox::ShowOk(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdU16String(MonitorTitle().Text()), text,
                    QMessageBox::Ok, owner);
    // Plain text, so characters in the message are not read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void CDialogBox::Run(const Show& show, QWidget* owner, const QString& text) {
    if (show) {
        show(owner, text);
    } else {
        ShowOk(owner, text);
    }
}

}  // namespace farweave
