/*
 * Builds the world's four parts from the settings, each seeded from its own stream, and moves them
 * forward together. Message steps may also run on their own, ahead of the rest.
 */
#include "broker/SimulatedWorld.h"

#include <algorithm>

namespace farweave {

static_assert(WorldSettings::kMaxClients == static_cast<int>(ClientIdPool::kSize),
              "a broker at its largest has given every client number");

namespace {

// Each part draws from its own stream, so a change of one count or rate leaves the others as
// they were for the same seed.
std::uint64_t Stream(std::uint64_t seed, std::uint64_t salt) {
    return seed ^ (salt * 0x9E3779B97F4A7C15ull);
}

// Counts from the settings are clamped to 0..most, so a negative count makes no items.
int Bounded(int count, int most = WorldSettings::kMaxCount) {
    return std::clamp(count, 0, most);
}

}  // namespace

// A start of 0 in the settings means kDefaultStartUnixSeconds, and the seconds are turned into
// microseconds.
SimulatedWorld::SimulatedWorld(const WorldSettings& settings)
    : settings_(settings),
      nowMicros_(
          (settings.startUnixSeconds != 0 ? settings.startUnixSeconds : kDefaultStartUnixSeconds) *
          1000000),
      clients_(Stream(settings.seed, 1), ids_),
      periodic_(Stream(settings.seed, 2)),
      async_(Stream(settings.seed, 3)),
      debug_(Stream(settings.seed, 4)) {
    clients_.Populate(Bounded(settings.clientCount, WorldSettings::kMaxClients), nowMicros_);
    periodic_.Populate(Bounded(settings.periodicCount), nowMicros_);
    periodic_.SetAllDisabled(settings.allPeriodicDisabled);
    async_.Populate(Bounded(settings.asyncCount), nowMicros_);
    debug_.Configure(settings.debugRate, settings.levelWeights);
    debug_.Restart(nowMicros_);
}

void SimulatedWorld::AdvanceTo(std::int64_t nowMicros, std::vector<DebugMessage>& messages) {
    // Equal or earlier times return before any part moves, and messages is left untouched.
    if (nowMicros <= nowMicros_) {
        return;
    }
    nowMicros_ = nowMicros;
    clients_.AdvanceTo(nowMicros);
    periodic_.AdvanceTo(nowMicros);
    async_.AdvanceTo(nowMicros);
    // The source emits at most kMaxMessagesPerStep per step, and what it reports as skipped
    // accumulates in skippedMessages_.
    skippedMessages_ += debug_.AdvanceTo(nowMicros, clients_, messages, kMaxMessagesPerStep);
}

// Unlike AdvanceTo this leaves nowMicros_ unchanged, so a later AdvanceTo to the same time still
// moves clients and processes.
void SimulatedWorld::AdvanceMessagesTo(std::int64_t nowMicros,
                                       std::vector<DebugMessage>& messages) {
    skippedMessages_ += debug_.AdvanceTo(nowMicros, clients_, messages, kMaxMessagesPerStep);
}

void SimulatedWorld::SetDebugRate(double ratePerSecond) {
    debug_.Configure(ratePerSecond, settings_.levelWeights);
    // The rate is read back from the source after Configure, so settings_ records the rate the
    // source actually uses.
    settings_.debugRate = debug_.Rate();
}

}  // namespace farweave
