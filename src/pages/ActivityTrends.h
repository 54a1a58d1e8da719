#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "pages/ClientRates.h"
#include "pages/PageCounts.h"
#include "pages/TrendSeries.h"

namespace farweave {

// The broker's activity over the last hour, in memory of a fixed size: what each refresh
// found, and the debug messages as they arrive.
class ActivityTrends {
  public:
    using Clock = TrendSeries::Clock;

    enum Series : int {
        kClientsConnected = 0,
        kBytesReadPerSecond,
        kBytesWrittenPerSecond,
        kRefreshSeconds,
        // Asynchronous processes by state, in the slots of PageCounts::AsyncStates.
        kFirstAsyncState,
        // Debug messages per second by level, in the slots of PageCounts::Levels.
        kFirstDebugLevel = kFirstAsyncState + static_cast<int>(PageCounts::kAsyncStates),
        kSeriesCount = kFirstDebugLevel + static_cast<int>(DebugMessagePage::kLevels + 1),
    };

    // An hour: refreshes come every 5 seconds at the most, debug messages at any time.
    static constexpr std::chrono::seconds kSpan{3600};
    static constexpr std::chrono::seconds kRefreshBucket{5};
    static constexpr std::chrono::seconds kDebugBucket{1};

    struct RefreshFigures {
        std::size_t clientsConnected = 0;
        ClientRates::Totals rates;
        PageCounts::AsyncStates asyncByState{};
        std::chrono::duration<double> refreshTime{};
    };

    ActivityTrends();

    void RecordRefresh(Clock::time_point at, const RefreshFigures& figures);
    // count messages of one level (as sent) that arrived at a time.
    void RecordDebugMessages(Clock::time_point at, std::uint32_t level, std::uint64_t count = 1);
    void Clear();

    const TrendSeries& Of(Series series) const { return series_[static_cast<std::size_t>(series)]; }
    static Series AsyncStateSeries(std::size_t slot);
    static Series DebugLevelSeries(std::uint32_t level);

    // What all series hold, fixed however long the monitor runs.
    std::size_t MemoryBytes() const;

  private:
    TrendSeries& At(int series) { return series_[static_cast<std::size_t>(series)]; }

    std::array<TrendSeries, kSeriesCount> series_;
};

}  // namespace farweave
