#pragma once

#include <QDialog>

class QLabel;

namespace farweave {

// "About Monitor": the program icon, the description (StringId::AboutDescription) and
// "Version %s" (StringId::AboutVersion).
class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* Description() const { return description_; }
    QLabel* Version() const { return version_; }

  private:
    QLabel* description_ = nullptr;
    QLabel* version_ = nullptr;
};

}  // namespace farweave
