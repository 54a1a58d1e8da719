#pragma once

#include <QDialog>

#include <cstdint>

#include "dialogs/ConnectDialogModel.h"
#include "ui/CDialogBox.h"

class QLineEdit;

namespace farweave {

// "Connect to server": the broker's name and port. The caller reads Server and Port after OK.
class CConnectDlg : public QDialog {
    Q_OBJECT

  public:
    CConnectDlg(QWidget* parent, const WideString& server, std::uint32_t port,
                CDialogBox::Show box = {});

    const WideString& Server() const { return model_.Server(); }
    std::uint32_t Port() const { return model_.Port(); }

    QLineEdit* ServerField() const { return serverEdit_; }
    QLineEdit* PortField() const { return portEdit_; }

    // OK: reads the fields; a refused port keeps the dialog open with the port selected.
    void accept() override;

  private:
    ConnectDialogModel model_;
    CDialogBox::Show box_;
    QLineEdit* serverEdit_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
};

}  // namespace farweave
