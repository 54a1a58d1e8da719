/*
 * Tallies the pages' rows into fixed arrays or small structs for a status line, reading each page
 * row by row through its record accessors. Every count taken over a page skips rows that have no
 * record or level, so the totals cover only rows with data. The span overload counts every record
 * it is given.
 */
#include "pages/PageCounts.h"

#include <algorithm>

#include "pages/AsyncProcessPage.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {

std::size_t PageCounts::LevelSlot(std::uint32_t level) {
    // Levels at or above kLevels share the last slot, index kLevels, which is one past the named
    // levels in a Levels array.
    return std::min<std::size_t>(level, DebugMessagePage::kLevels);
}

std::size_t PageCounts::StateSlot(const AsyncProcessRecord& record) {
    return AsyncProcessRecord::StateSlot(record.state);
}

PageCounts::Levels PageCounts::DebugShown(const DebugMessagePage& page) {
    Levels counts{};
    for (int row = 0; row < page.RowCount(); ++row) {
        // A row without a level is counted in no slot.
        if (std::optional<std::uint32_t> level = page.RowLevel(row)) {
            ++counts[LevelSlot(*level)];
        }
    }
    return counts;
}

PageCounts::AsyncStates PageCounts::AsyncByState(std::span<const AsyncProcessRecord> records) {
    AsyncStates counts{};
    for (const AsyncProcessRecord& record : records) {
        ++counts[StateSlot(record)];
    }
    return counts;
}

PageCounts::AsyncStates PageCounts::AsyncByState(const AsyncProcessPage& page) {
    AsyncStates counts{};
    for (int row = 0; row < page.RowCount(); ++row) {
        // Rows whose record is missing are left out, whereas the span overload counts every
        // record.
        if (const AsyncProcessRecord* record = page.RowRecord(row)) {
            ++counts[StateSlot(*record)];
        }
    }
    return counts;
}

PageCounts::PeriodicFlags PageCounts::PeriodicFlagsOf(const PeriodicProcessPage& page, int row) {
    using I = PeriodicProcessInfo;
    PeriodicFlags flags;
    const PeriodicProcessPage::ProcessFetch* record = page.RowRecord(row);
    if (record == nullptr) {
        return flags;
    }
    // Missing info means the last read failed, so the process counts as failed and as neither
    // running nor disabled.
    if (!record->info) {
        flags.failed = true;
        return flags;
    }
    flags.running = record->info->Has(I::kRunning);
    // Either disable flag counts once, so a process disabled both by itself and with all processes
    // adds 1.
    flags.disabled = record->info->Has(I::kDisabled) || record->info->Has(I::kAllDisabled);
    return flags;
}

PageCounts::Periodic PageCounts::PeriodicStates(const PeriodicProcessPage& page) {
    Periodic counts;
    for (int row = 0; row < page.RowCount(); ++row) {
        // Rows without a record add nothing, not even to total; failed rows do add to total.
        if (page.RowRecord(row) == nullptr) {
            continue;
        }
        const PeriodicFlags flags = PeriodicFlagsOf(page, row);
        ++counts.total;
        counts.failed += flags.failed ? 1 : 0;
        counts.running += flags.running ? 1 : 0;
        counts.disabled += flags.disabled ? 1 : 0;
    }
    return counts;
}

}  // namespace farweave
