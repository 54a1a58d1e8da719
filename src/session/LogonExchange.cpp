#include "session/LogonExchange.h"

#include "app/ProductTexts.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"
#include "transport/Packet.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

enum StringId : unsigned {
    kCouldNotConnect = 1209,
    kLogonDenied = 1227,
    kThreadRefused = 1228,
    kVersionDiffers = 1249,
    kNoVersionMatching = 1250,
};

enum MessageType : std::uint16_t {
    kThreadFailed = 11,
    kWelcome = 15,
    kDenied = 29,
};

}  // namespace

LogonExchange::Result LogonExchange::Run(BrokerConnection& connection, const WideString& serverName,
                                         int port) {
    Result result;
    if (!connection.SendInt32Raw(-1)) {
        result.text = FormatText(LoadProductString(kCouldNotConnect), serverName, port);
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
        if (type == kWelcome || type == kDenied || type == kThreadFailed) {
            break;
        }
    }
    if (!received) {
        // A broker that went away or never answered is an unreachable broker, not one without
        // version matching: show the no-connection state and retry on the next refresh.
        connection.Close();
        return result;
    }
    if (reply.MessageType() == kDenied) {
        result.text = LoadProductString(kLogonDenied);
        return result;
    }
    if (reply.MessageType() == kThreadFailed) {
        result.text = FormatText(LoadProductString(kThreadRefused), connection.HostName());
        return result;
    }
    result.clientId = reply.ClientId();
    if (reply.BodyLength() > 0) {
        reply.BeginRead();
        result.brokerVersion = ReadString(reply);
        WideString ownVersion = GetProductVersion();
        if (result.brokerVersion.Differs(ownVersion)) {
            result.text =
                FormatText(LoadProductString(kVersionDiffers), ownVersion, result.brokerVersion);
        }
    } else {
        result.text = FormatText(LoadProductString(kNoVersionMatching), serverName);
    }
    result.outcome = result.text.IsEmpty() ? Outcome::Accepted : Outcome::VersionFailed;
    return result;
}

}  // namespace farweave
