#pragma once

#include <array>
#include <cstdint>

namespace farweave {

// What the simulated world holds and how busy it is.
struct WorldSettings {
    // Of periodic and of asynchronous processes.
    static constexpr int kMaxCount = 10000;
    // Every client number a broker can give (1 to 65535): the largest broker there can be.
    static constexpr int kMaxClients = 65535;
    static constexpr double kMaxDebugRate = 100000.0;

    int clientCount = 40;
    int periodicCount = 15;
    int asyncCount = 25;
    double debugRate = 2.0;  // messages per second of world time
    std::array<std::uint32_t, 5> levelWeights{50, 25, 12, 9, 4};
    std::uint64_t seed = 1;
    // World time at start, seconds since 1970 UTC; 0 takes the wall clock (a fixed date with
    // the manual clock, so a seed alone fixes the world).
    std::int64_t startUnixSeconds = 0;
    bool allPeriodicDisabled = false;
};

}  // namespace farweave
