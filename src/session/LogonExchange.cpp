#include "session/LogonExchange.h"

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/TextFormat.h"

namespace farweave {

LogonExchange::Result LogonExchange::Run(BrokerConnection& connection, const WideString& serverName,
                                         int port) {
    Result result;
    if (!connection.SendInt32Raw(-1)) {
        result.text = FormatText(LoadProductString(StringId::CouldNotConnect), serverName, port);
        return result;
    }
    Packet reply;
    bool received = false;
    for (;;) {
        received = connection.ReceivePacket(reply);
        if (!received) {
            break;
        }
        std::uint16_t type = reply.MessageType();
        if (type == protocol::kWelcome || type == protocol::kLogonDenied ||
            type == protocol::kThreadFailed) {
            break;
        }
    }
    if (!received) {
        // A broker that went away or never answered is an unreachable broker, not one without
        // version matching: show the no-connection state and retry on the next refresh.
        connection.Close();
        return result;
    }
    if (reply.MessageType() == protocol::kLogonDenied) {
        result.text = LoadProductString(StringId::LogonDenied);
        return result;
    }
    if (reply.MessageType() == protocol::kThreadFailed) {
        result.text = FormatText(LoadProductString(StringId::ThreadRefused), connection.HostName());
        return result;
    }
    result.clientId = reply.ClientId();
    if (reply.BodyLength() > 0) {
        reply.BeginRead();
        result.brokerVersion = ReadString(reply);
        WideString ownVersion = GetProductVersion();
        if (result.brokerVersion.Differs(ownVersion)) {
            result.text = FormatText(LoadProductString(StringId::VersionDiffers), ownVersion,
                                     result.brokerVersion);
        }
    } else {
        result.text = FormatText(LoadProductString(StringId::NoVersionMatching), serverName);
    }
    result.outcome = result.text.IsEmpty() ? Outcome::Accepted : Outcome::VersionFailed;
    return result;
}

}  // namespace farweave
