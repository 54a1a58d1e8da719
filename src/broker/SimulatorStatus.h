#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace farweave {

// A snapshot of a running simulator, for tests, benchmarks and the console.
struct SimulatorStatus {
    struct Session {
        std::int32_t clientId = 0;
        std::size_t notificationConnections = 0;
        bool ending = false;
        std::array<std::uint32_t, 5> counters{};
        std::uint64_t debugMessagesSent = 0;     // fully handed to the socket
        std::uint64_t debugMessagesDropped = 0;  // dropped for a slow peer
        std::size_t debugBytesQueued = 0;
    };

    bool running = false;
    bool listening = false;
    std::uint16_t port = 0;
    std::int64_t worldMicros = 0;
    std::size_t openConnections = 0;
    std::vector<Session> sessions;
    std::uint64_t connectionsAccepted = 0;
    std::uint64_t connectionsRefused = 0;  // beyond maxConnections
    std::uint64_t greetingsReceived = 0;
    std::uint64_t requestsServed = 0;
    std::uint64_t protocolErrors = 0;  // bad magic, oversized length, malformed request
    std::uint64_t stalledConnections = 0;
    std::uint64_t debugMessagesGenerated = 0;
    std::uint64_t debugMessagesDropped = 0;
    std::uint64_t debugMessagesSkipped = 0;  // due in one step beyond the step's limit
    std::size_t requestsRecorded = 0;
};

}  // namespace farweave
