#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace farweave {

// The OK box a dialog shows when it refuses a field or finds nothing. The dialogs take the box
// as a function so that the frame can route it through its host and tests can record it.
class CDialogBox {
  public:
    using Show = std::function<void(QWidget* owner, const QString& text)>;

    // A warning box with the monitor's title as caption and an OK button, modal to owner.
    static void ShowOk(QWidget* owner, const QString& text);
    // ShowOk unless show holds another function.
    static void Run(const Show& show, QWidget* owner, const QString& text);
};

}  // namespace farweave
