#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pages/AsyncProcessRecord.h"
#include "pages/DebugMessagePage.h"

namespace farweave {

class AsyncProcessPage;
class PeriodicProcessPage;

// Counts at a glance over the pages' records, for a status line or a summary.
class PageCounts {
  public:
    // Debug messages by level as sent: 0-4, then every other level in the last slot.
    using Levels = std::array<std::uint64_t, DebugMessagePage::kLevels + 1>;
    // Asynchronous processes by state: 0-4 as their State, then the ones whose state did not
    // arrive or is outside 0-4.
    static constexpr std::size_t kAsyncStates = AsyncProcessRecord::kStateSlots;
    using AsyncStates = std::array<std::size_t, kAsyncStates>;

    struct Periodic {
        std::size_t total = 0;
        std::size_t running = 0;
        std::size_t disabled = 0;  // disabled by itself or with all processes
        std::size_t failed = 0;    // its information could not be read in the last refresh
    };

    // One periodic process as the counts see it.
    struct PeriodicFlags {
        bool running = false;
        bool disabled = false;
        bool failed = false;
    };

    static std::size_t LevelSlot(std::uint32_t level);
    static PeriodicFlags PeriodicFlagsOf(const PeriodicProcessPage& page, int row);
    static std::size_t StateSlot(const AsyncProcessRecord& record);

    // The rows the debug page shows, by level.
    static Levels DebugShown(const DebugMessagePage& page);
    static AsyncStates AsyncByState(std::span<const AsyncProcessRecord> records);
    static AsyncStates AsyncByState(const AsyncProcessPage& page);
    static Periodic PeriodicStates(const PeriodicProcessPage& page);
};

}  // namespace farweave
