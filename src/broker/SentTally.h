#pragma once

#include <array>
#include <cstdint>

namespace farweave {

// What one session was sent of the numbered debug messages: counted once a message has gone
// to the socket whole. The sums let a reader check that it saw exactly these numbers without
// the simulator keeping a list of them.
struct SentTally {
    static constexpr std::size_t kLevels = 5;

    void Add(std::uint64_t number, std::uint32_t level);
    void Merge(const SentTally& later);

    std::uint64_t count = 0;
    // Index kLevels counts levels beyond the known five.
    std::array<std::uint64_t, kLevels + 1> byLevel{};
    std::uint64_t sum = 0;         // of the numbers, modulo 2^64
    std::uint64_t sumSquares = 0;  // modulo 2^64
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // Each number above the one before it.
    bool ascending = true;
};

}  // namespace farweave
