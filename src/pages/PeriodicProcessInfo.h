#pragma once

#include <cstdint>

#include "pages/ReplyReader.h"
#include "values/DateTime.h"

namespace farweave {

// What the broker reports about one periodic process.
struct PeriodicProcessInfo {
    enum Flag : std::uint32_t {
        kRunning = 1,
        kScheduled = 2,
        kStopRequested = 4,
        kStopping = 8,
        kDisabled = 16,
        kAllDisabled = 32,
    };

    DateTime lastExecuted = DateTime::FromDayCount(0.0);   // 0.0: never ran
    DateTime nextScheduled = DateTime::FromDayCount(0.0);  // 0.0: none
    TimeInterval evaluationTime;
    std::uint32_t evaluations = 0;
    std::uint32_t flags = 0;

    bool Has(Flag flag) const { return (flags & flag) != 0; }

    // Reads one versioned record. False when the body ended inside it.
    static bool Read(ReplyReader& reader, PeriodicProcessInfo& info);
};

}  // namespace farweave
