/*
 * Holds the server and port of the connect dialog and checks the typed values when the dialog is
 * accepted.
 */
#include "dialogs/ConnectDialogModel.h"

#include "app/StringId.h"
#include "app/StringTable.h"
#include "dialogs/IntegerField.h"
#include "values/TextFormat.h"

namespace farweave {

ConnectDialogModel::ConnectDialogModel(WideString server, std::uint32_t port)
    : server_(std::move(server)), port_(port) {}

WideString ConnectDialogModel::PortText() const {
    return IntegerField::Text(port_);
}

std::optional<ConnectDialogModel::Failure> ConnectDialogModel::Accept(const WideString& serverText,
                                                                      const WideString& portText) {
    // The server text is kept even when the port is then refused. A refused port leaves port_ as
    // it was and returns the field along with the message to show.
    server_ = serverText;
    IntegerField::Reading reading = IntegerField::ReadUnsigned(portText);
    if (!reading.Accepted()) {
        return Failure{Field::Port, reading.message};
    }
    // A port TCP cannot hold would reach some other port, or fail with the number in the title.
    if (*reading.value > kHighestPort) {
        return Failure{Field::Port, FormatText(LoadString(StringId::PortOutOfRange),
                                               IntegerField::Text(*reading.value))};
    }
    // Only a value that reads as a number and is no higher than kHighestPort replaces the port.
    port_ = *reading.value;
    return std::nullopt;
}

}  // namespace farweave
