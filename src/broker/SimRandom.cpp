/*
 * Seeds four state words from one 64-bit seed by repeated splitmix steps, and each Next mixes and
 * rotates that state. Every other draw reduces a Next result to its own range.
 */
#include "broker/SimRandom.h"

#include <cmath>

namespace farweave {

namespace {

std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

SimRandom::SimRandom(std::uint64_t seed) {
    for (auto& word : state_) {
        word = SplitMix(seed);
    }
}

std::uint64_t SimRandom::Next() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
}

// Takes the top 32 bits x and returns (x*bound)>>32; for bound 6 this maps every x into 0 to 5.
std::uint32_t SimRandom::Below(std::uint32_t bound) {
    if (bound == 0) {
        return 0;
    }
    // Multiply-shift keeps the draw cheap; its bias is far below anything a test could see.
    return static_cast<std::uint32_t>(((Next() >> 32) * bound) >> 32);
}

std::int64_t SimRandom::Between(std::int64_t low, std::int64_t high) {
    if (high <= low) {
        return low;
    }
    const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(span == 0 ? Next() : Next() % span);
}

// The top 53 bits scaled by 2^-53 give a double that can be 0 but never reaches 1.
double SimRandom::Unit() {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

bool SimRandom::Chance(double probability) {
    return Unit() < probability;
}

// Uses 1 minus Unit, which lies in (0, 1], so the logarithm is never taken of 0.
double SimRandom::Exponential(double mean) {
    return -mean * std::log(1.0 - Unit());
}

std::size_t SimRandom::Weighted(const std::uint32_t* weights, std::size_t count) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += weights[i];
    }
    if (total == 0) {
        return 0;
    }
    // Walks the weights, subtracting each in turn. For weights {1, 3} the total is 4: a draw of 0
    // gives index 0, and draws 1 to 3 give index 1.
    std::uint64_t draw = Next() % total;
    for (std::size_t i = 0; i < count; ++i) {
        if (draw < weights[i]) {
            return i;
        }
        draw -= weights[i];
    }
    return count - 1;
}

}  // namespace farweave
