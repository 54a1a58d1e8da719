#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "broker/SentTally.h"

namespace farweave {

// A session that a real monitor opened with the greeting -1; it is listed as a client of
// type 1 with the traffic it really caused.
struct MonitorSession {
    std::int32_t clientId = 0;
    std::uint64_t mainConnection = 0;
    std::vector<std::uint64_t> notificationConnections;
    std::u16string address;
    std::int64_t connectedMicros = 0;
    // packets read, packets written, bytes read, bytes written, locks (as the broker counts:
    // read from the client, written to it)
    std::array<std::uint32_t, 5> counters{};
    bool ending = false;
    bool notificationsDropped = false;
    std::uint64_t serial = 0;
    // The simulator's address the main connection came in on.
    std::string localAddress;
    // What notification connections that have closed were sent, and dropped.
    SentTally sent;
    std::uint64_t dropped = 0;
};

}  // namespace farweave
