#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/SimPeriodicProcess.h"
#include "broker/SimRandom.h"

namespace farweave {

// The broker's periodic processes: each runs on its own period for a few seconds, and follows
// start, stop, enable and disable. A configuration switch disables them all.
class PeriodicSchedule {
  public:
    enum Operation : std::int32_t { kStart = 0, kStop = 1, kEnable = 3, kDisable = 4 };
    enum class Outcome { kDone, kUnknownProcess, kRefused };
    enum Flag : std::uint32_t {
        kRunning = 1,
        kScheduled = 2,
        kStopRequested = 4,
        kStoppingFlag = 8,
        kDisabled = 16,
        kAllDisabled = 32
    };
    // A path the list could not carry (a comma ends an entry) or an absurd length is refused.
    static constexpr std::size_t kMaxPathLength = 1024;
    static constexpr std::size_t kMaxProcesses = 20000;

    explicit PeriodicSchedule(std::uint64_t seed);

    void Populate(int count, std::int64_t nowMicros);
    void AdvanceTo(std::int64_t nowMicros);
    Outcome Apply(std::u16string_view path, std::int32_t operation, std::int64_t nowMicros);

    void SetAllDisabled(bool allDisabled) { allDisabled_ = allDisabled; }
    bool AllDisabled() const { return allDisabled_; }

    const std::vector<SimPeriodicProcess>& Processes() const { return processes_; }
    // Paths compare without regard to ASCII letter case, as file paths on the broker's host do.
    const SimPeriodicProcess* Find(std::u16string_view path) const;
    std::uint32_t FlagsOf(const SimPeriodicProcess& process) const;

  private:
    static std::u16string Key(std::u16string_view path);
    SimPeriodicProcess* FindMutable(std::u16string_view path);
    SimPeriodicProcess& Add(std::u16string path, std::int64_t nowMicros);
    void Step(SimPeriodicProcess& process, std::int64_t nowMicros) const;
    void StartRun(SimPeriodicProcess& process, std::int64_t atMicros) const;

    SimRandom random_;
    std::vector<SimPeriodicProcess> processes_;
    std::unordered_map<std::u16string, std::size_t> index_;
    bool allDisabled_ = false;
};

}  // namespace farweave
