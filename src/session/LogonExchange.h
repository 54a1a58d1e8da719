#pragma once

#include <cstdint>
#include <optional>

#include "values/WideString.h"

namespace farweave {

class BrokerConnection;
class Packet;

// The logon on a freshly connected main connection: the greeting goes out, then packets are
// taken until the broker welcomes, denies or cannot serve us; whatever comes before is passed
// over. Free of the engine, so the same steps run over any byte source.
class LogonExchange {
  public:
    enum class Outcome { Accepted, Error, VersionFailed };

    struct Result {
        Outcome outcome = Outcome::Error;
        // Error: the connection-error box text, empty when the broker went away or never
        // answered (the connection is then closed). VersionFailed: the version box text.
        WideString text;
        // Set by a welcome, whether or not its version matches ours.
        std::optional<std::int32_t> clientId;
        // What the welcome's body held; empty when it had none.
        WideString brokerVersion;
    };

    // serverName and port name the broker in the texts of a failed greeting and of a welcome
    // without a version.
    static Result Run(BrokerConnection& connection, const WideString& serverName, int port);

    // The same steps for a caller that moves the bytes itself: the greeting's value (sent as
    // a raw little-endian 32-bit integer), whether a packet of that type ends the logon, and
    // what such a packet means. hostName names the broker in a refused thread's text.
    static constexpr std::int32_t kGreeting = -1;
    static bool EndsLogon(std::uint16_t messageType);
    static Result Judge(Packet& reply, const WideString& serverName, const WideString& hostName);
};

}  // namespace farweave
