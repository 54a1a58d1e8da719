#pragma once

#include <QDialog>

#include "values/WideString.h"

class QLineEdit;

namespace farweave {

// "Start a periodic process": asks for the full path; the caller reads ProcessPath after OK.
class CStartProcessDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CStartProcessDlg(QWidget* parent);

    const WideString& ProcessPath() const { return processPath_; }
    QLineEdit* PathField() const { return pathEdit_; }

    // "&Start": the text as typed, even empty.
    void accept() override;

  private:
    WideString processPath_;
    QLineEdit* pathEdit_ = nullptr;
};

}  // namespace farweave
