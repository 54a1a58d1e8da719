#pragma once

#include <cstdint>
#include <limits>
#include <map>

#include "broker/SimAsyncProcess.h"
#include "broker/SimRandom.h"

namespace farweave {

// The broker's asynchronous processes, kept in process ID order. A retired process is replaced
// by a new waiting one, so the table stays at its target size.
class AsyncProcessTable {
  public:
    explicit AsyncProcessTable(std::uint64_t seed);

    void Populate(int count, std::int64_t nowMicros);
    void AdvanceTo(std::int64_t nowMicros);
    // Ends a waiting or running process in the Error state; false for any other state or ID.
    bool Stop(std::int32_t id, std::int64_t nowMicros);

    const std::map<std::int32_t, SimAsyncProcess>& Processes() const { return processes_; }
    const SimAsyncProcess* Find(std::int32_t id) const;

  private:
    SimAsyncProcess Make(std::int64_t nowMicros);
    void Finish(SimAsyncProcess& process, std::int64_t atMicros);
    // Returns false when the process retires at this change.
    bool Change(SimAsyncProcess& process);

    SimRandom random_;
    std::map<std::int32_t, SimAsyncProcess> processes_;
    std::int32_t nextId_ = 1001;
    // No process changes before this: most steps of a busy simulator need not visit them all.
    std::int64_t earliestChangeMicros_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace farweave
