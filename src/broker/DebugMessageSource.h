#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "broker/ClientPopulation.h"
#include "broker/DebugMessage.h"
#include "broker/SimRandom.h"

namespace farweave {

// Debug messages of the simulated clients at a set rate and mix of levels. The rate is kept
// over time: fractions of a message carry over from one step to the next.
class DebugMessageSource {
  public:
    explicit DebugMessageSource(std::uint64_t seed);

    void Configure(double ratePerSecond, const std::array<std::uint32_t, 5>& levelWeights);
    double Rate() const { return rate_; }
    void Restart(std::int64_t nowMicros);
    // Appends the messages due from the last step to nowMicros, at most maxMessages of them;
    // returns how many more were due but left out.
    std::size_t AdvanceTo(std::int64_t nowMicros, const ClientPopulation& clients,
                          std::vector<DebugMessage>& out, std::size_t maxMessages);
    // When the next message falls due; kNever at rate 0.
    std::int64_t NextDueMicros() const;

  private:
    DebugMessage Make(const ClientPopulation& clients);

    SimRandom random_;
    double rate_ = 0.0;
    std::array<std::uint32_t, 5> weights_{};
    std::int64_t lastMicros_ = 0;
    double carry_ = 0.0;
    std::uint64_t sequence_ = 0;
};

}  // namespace farweave
