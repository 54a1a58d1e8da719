#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "broker/AsyncProcessTable.h"
#include "broker/ClientIdPool.h"
#include "broker/ClientPopulation.h"
#include "broker/DebugMessage.h"
#include "broker/DebugMessageSource.h"
#include "broker/PeriodicSchedule.h"
#include "broker/WorldSettings.h"

namespace farweave {

// Everything the simulated broker knows about, moved only by AdvanceTo: given its settings
// (the seed among them) and the same sequence of steps and operations, it is the same world.
class SimulatedWorld {
  public:
    // A fixed start for worlds whose settings give none: 2024-03-04 09:00:00 UTC.
    static constexpr std::int64_t kDefaultStartUnixSeconds = 1709542800;
    static constexpr std::size_t kMaxMessagesPerStep = 20000;

    explicit SimulatedWorld(const WorldSettings& settings);

    std::int64_t NowMicros() const { return nowMicros_; }
    // Moves the world to nowMicros (never backwards) and appends the debug messages of the step.
    void AdvanceTo(std::int64_t nowMicros, std::vector<DebugMessage>& messages);
    // Appends the debug messages due up to nowMicros and leaves the rest of the world where it
    // is: the stream needs small steps, the processes do not.
    void AdvanceMessagesTo(std::int64_t nowMicros, std::vector<DebugMessage>& messages);

    void SetDebugRate(double ratePerSecond);
    double DebugRate() const { return debug_.Rate(); }
    std::size_t SkippedMessages() const { return skippedMessages_; }
    // World time of the next debug message; SimClient::kNever when none will come.
    std::int64_t NextMessageMicros() const { return debug_.NextDueMicros(); }

    ClientIdPool& Ids() { return ids_; }
    ClientPopulation& Clients() { return clients_; }
    const ClientPopulation& Clients() const { return clients_; }
    PeriodicSchedule& Periodic() { return periodic_; }
    const PeriodicSchedule& Periodic() const { return periodic_; }
    AsyncProcessTable& Async() { return async_; }
    const AsyncProcessTable& Async() const { return async_; }
    const WorldSettings& Settings() const { return settings_; }

  private:
    WorldSettings settings_;
    std::int64_t nowMicros_;
    ClientIdPool ids_;
    ClientPopulation clients_;
    PeriodicSchedule periodic_;
    AsyncProcessTable async_;
    DebugMessageSource debug_;
    std::size_t skippedMessages_ = 0;
};

}  // namespace farweave
