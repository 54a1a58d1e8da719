#include "dialogs/ConnectDialogModel.h"

#include "dialogs/IntegerField.h"

namespace farweave {

ConnectDialogModel::ConnectDialogModel(WideString server, std::uint32_t port)
    : server_(std::move(server)), port_(port) {}

WideString ConnectDialogModel::PortText() const {
    return IntegerField::Text(port_);
}

std::optional<ConnectDialogModel::Failure> ConnectDialogModel::Accept(const WideString& serverText,
                                                                      const WideString& portText) {
    server_ = serverText;
    IntegerField::Reading reading = IntegerField::ReadUnsigned(portText);
    if (!reading.Accepted()) {
        return Failure{Field::Port, reading.message};
    }
    port_ = *reading.value;
    return std::nullopt;
}

}  // namespace farweave
