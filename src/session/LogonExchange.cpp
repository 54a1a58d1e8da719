/*
 * Run sends the greeting as a raw 32-bit integer, reads packets until one ends the logon, then
 * hands that packet to Judge. EndsLogon and Judge let a caller that moves the bytes itself run the
 * same steps. Judge turns a denial, a refused thread or a welcome into a Result whose outcome and
 * text tell the caller which box to show.
 */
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
    if (!connection.SendInt32Raw(kGreeting)) {
        // A failed greeting leaves the outcome as Error and the connection open here; only a
        // silent or vanished broker is closed below.
        result.text = FormatText(LoadProductString(StringId::CouldNotConnect), serverName, port);
        return result;
    }
    Packet reply;
    bool received = false;
    // Packets of any other type are passed over; only a failed receive or a logon-ending type
    // stops the loop.
    for (;;) {
        received = connection.ReceivePacket(reply);
        if (!received) {
            break;
        }
        if (EndsLogon(reply.MessageType())) {
            break;
        }
    }
    if (!received) {
        // A broker that went away or never answered is an unreachable broker, not one without
        // version matching: show the no-connection state and retry on the next refresh.
        connection.Close();
        return result;
    }
    return Judge(reply, serverName, connection.HostName());
}

bool LogonExchange::EndsLogon(std::uint16_t messageType) {
    return messageType == protocol::kWelcome || messageType == protocol::kLogonDenied ||
           messageType == protocol::kThreadFailed;
}

LogonExchange::Result LogonExchange::Judge(Packet& reply, const WideString& serverName,
                                           const WideString& hostName) {
    Result result;
    // Denial and a refused thread return with the default Error outcome and no clientId.
    if (reply.MessageType() == protocol::kLogonDenied) {
        result.text = LoadProductString(StringId::LogonDenied);
        return result;
    }
    if (reply.MessageType() == protocol::kThreadFailed) {
        result.text = FormatText(LoadProductString(StringId::ThreadRefused), hostName);
        return result;
    }
    // Set before the version check, so a mismatched welcome still carries the client id.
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
    // Accepted only when no text was set: a differing version or an empty body both give
    // VersionFailed.
    result.outcome = result.text.IsEmpty() ? Outcome::Accepted : Outcome::VersionFailed;
    return result;
}

}  // namespace farweave
