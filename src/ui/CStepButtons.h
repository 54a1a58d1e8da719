#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace farweave {

// The "P" and "N" buttons of the two detail dialogs: an arrow icon each, the letter kept as
// the button's accessible name.
class CStepButtons {
  public:
    static QPushButton* MakeUp(QWidget* parent);
    static QPushButton* MakeDown(QWidget* parent);
    // CR LF as the models give line breaks; a text view wants LF alone.
    static QString ViewLines(const QString& text);
};

}  // namespace farweave
