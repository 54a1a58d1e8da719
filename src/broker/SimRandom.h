#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace farweave {

// The simulator's only source of chance, so that a seed replays the same world.
// xoshiro256** seeded through splitmix64; identical on every platform.
class SimRandom {
  public:
    explicit SimRandom(std::uint64_t seed);

    std::uint64_t Next();
    // Uniform in [0, bound); 0 when bound is 0.
    std::uint32_t Below(std::uint32_t bound);
    // Uniform in [low, high], both included.
    std::int64_t Between(std::int64_t low, std::int64_t high);
    // Uniform in [0, 1).
    double Unit();
    bool Chance(double probability);
    double Exponential(double mean);
    // An index drawn with the given weights; 0 when every weight is 0.
    std::size_t Weighted(const std::uint32_t* weights, std::size_t count);

    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[Below(static_cast<std::uint32_t>(N))];
    }

  private:
    std::array<std::uint64_t, 4> state_{};
};

}  // namespace farweave
