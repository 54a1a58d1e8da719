#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace farweave {

// The modeless find dialog of the debug message page: search text, match case, direction
// (down at first), "&Find Next". It only asks; its owner searches and answers.
class CFindDlg : public QDialog {
    Q_OBJECT

  public:
    CFindDlg(QWidget* parent, const QString& searchText);

    QString SearchText() const;
    bool Down() const;
    bool MatchCase() const;

    QLineEdit* SearchField() const { return searchEdit_; }
    QCheckBox* MatchCaseBox() const { return matchCaseCheck_; }
    QRadioButton* UpButton() const { return upRadio_; }
    QRadioButton* DownButton() const { return downRadio_; }
    QPushButton* FindNextButton() const { return findNextButton_; }

  signals:
    void findNextRequested();

  private:
    QLineEdit* searchEdit_ = nullptr;
    QCheckBox* matchCaseCheck_ = nullptr;
    QRadioButton* upRadio_ = nullptr;
    QRadioButton* downRadio_ = nullptr;
    QPushButton* findNextButton_ = nullptr;
};

}  // namespace farweave
