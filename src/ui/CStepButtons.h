#pragma once

class QDialog;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace farweave {

// The "P" and "N" buttons of the two detail dialogs: an arrow icon each, the letter kept as
// the button's accessible name.
class CStepButtons {
  public:
    static QPushButton* MakeUp(QWidget* parent);
    static QPushButton* MakeDown(QWidget* parent);
    // Widens the field's minimum so that its text shows whole however small the dialog is
    // made; it never narrows, so that stepping does not make the dialog jump.
    static void FitText(QLineEdit* field);

    // What both detail dialogs share: the two buttons stacked at the top of their cell, the
    // read-only message view, and the "&Close" row under the fields.
    static QVBoxLayout* Column(QPushButton* up, QPushButton* down);
    static QPlainTextEdit* MakeMessageView(QWidget* parent);
    static void FinishDialog(QDialog* dialog, QLayout* fields, int width, int height);
};

}  // namespace farweave
