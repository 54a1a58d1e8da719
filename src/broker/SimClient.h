#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace farweave {

// One simulated broker client. Its counters are not stored but derived from the time it has
// been connected, so they grow with the world clock and cost nothing to keep up.
struct SimClient {
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    enum Counter {
        kPacketsRead,
        kPacketsWritten,
        kBytesRead,
        kBytesWritten,
        kLocks,
        kCounterCount
    };

    std::uint16_t id = 0;
    std::int32_t type = 0;  // 0 user, 1 server monitor, 2 log viewer, 3 importer, 4 COM client
    std::u16string address;
    std::u16string user;
    std::int64_t connectedMicros = 0;  // world time, microseconds since 1970 UTC
    std::int64_t leavesMicros = kNever;
    std::array<std::uint32_t, kCounterCount> baseCounters{};
    // Growth per 1000 seconds connected, so slow counters (locks) can still move.
    std::array<std::uint32_t, kCounterCount> ratesPerKilosecond{};
    // The record version used when old record versions are sent (0, 1 or 2).
    std::uint8_t legacyVersion = 2;

    // Counters wrap at 32 bits as the broker's do.
    std::uint32_t CounterAt(Counter which, std::int64_t nowMicros) const {
        const std::int64_t elapsed = nowMicros > connectedMicros ? nowMicros - connectedMicros : 0;
        const std::uint64_t grown =
            static_cast<std::uint64_t>(elapsed / 1000) * ratesPerKilosecond[which] / 1000000u;
        return static_cast<std::uint32_t>(baseCounters[which] + grown);
    }
};

}  // namespace farweave
