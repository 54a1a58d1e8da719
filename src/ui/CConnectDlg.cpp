/*
 * Runs the "Connect to server" dialog over a ConnectDialogModel. The model holds the server and
 * port, and both fields start from its values. OK hands the two field texts back to the model to
 * check. A refusal is shown through the box function and leaves the dialog open on the field the
 * model names.
 */
#include "ui/CConnectDlg.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace farweave {

CConnectDlg::CConnectDlg(QWidget* parent, const WideString& server, std::uint32_t port,
                         CDialogBox::Show box)
    : QDialog(parent), model_(server, port), box_(std::move(box)) {
    setWindowTitle(QStringLiteral("Connect to server"));

    serverEdit_ = new QLineEdit(ToQ(model_.Server()), this);
    portEdit_ = new QLineEdit(ToQ(model_.PortText()), this);
    auto* serverLabel = new QLabel(QStringLiteral("&Server"), this);
    serverLabel->setBuddy(serverEdit_);
    auto* portLabel = new QLabel(QStringLiteral("&Port"), this);
    portLabel->setBuddy(portEdit_);

    auto* form = new QFormLayout;
    form->addRow(serverLabel, serverEdit_);
    form->addRow(portLabel, portEdit_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the override instead of QDialog::accept, so the model checks the fields before
    // the dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &CConnectDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(340);
    serverEdit_->setFocus();
}

void CConnectDlg::accept() {
    std::optional<ConnectDialogModel::Failure> failure =
        model_.Accept(FromQ(serverEdit_->text()), FromQ(portEdit_->text()));
    if (!failure) {
        QDialog::accept();
        return;
    }
    CDialogBox::Run(box_, this, ToQ(failure->message));
    // Only a Port failure focuses the port field; a failure naming any other field lands on the
    // server field.
    QLineEdit* field = failure->field == ConnectDialogModel::Field::Port ? portEdit_ : serverEdit_;
    field->setFocus(Qt::OtherFocusReason);
    // The refused text is selected, so typing replaces it.
    field->selectAll();
}

}  // namespace farweave
