#pragma once

#include <QDialog>

class QLabel;

namespace farweave {

// The help box for an illegal command-line argument: the texts StringId::CommandLineHelp and
// StringId::CommandLineHelpCaption, an OK button, no owner. A box of its own rather than a standard
// message box, whose line wrapping would break the tabbed columns of the text.
class CCommandLineHelpBox : public QDialog {
    Q_OBJECT

  public:
    // argument: as the parser received it, without its prefix.
    explicit CCommandLineHelpBox(const QString& argument);
    // A usage error with its whole text, under the same caption.
    struct UsageError {
        QString text;
    };
    explicit CCommandLineHelpBox(const UsageError& error);

    QString Text() const;

  private:
    void Build(const QString& text);

    QLabel* text_ = nullptr;
};

}  // namespace farweave
