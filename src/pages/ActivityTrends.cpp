/*
 * Holds one fixed-size TrendSeries per Series value and feeds them from refresh results and
 * debug-message arrivals. The four refresh figures and the async-state series keep Level values in
 * 5-second buckets; the debug-level series keep Counts in 1-second buckets. Each series is sized
 * to one hour, giving 720 or 3600 buckets. AsyncStateSeries and DebugLevelSeries map slots onto
 * the enum's ranges.
 */
#include "pages/ActivityTrends.h"

#include <algorithm>
#include <utility>

namespace farweave {

namespace {

using Kind = TrendSeries::Kind;

template <std::size_t... I>
std::array<TrendSeries, sizeof...(I)> MakeSeries(std::index_sequence<I...>) {
    auto make = [](std::size_t index) {
        const bool debug = index >= static_cast<std::size_t>(ActivityTrends::kFirstDebugLevel);
        const std::chrono::seconds bucket =
            debug ? ActivityTrends::kDebugBucket : ActivityTrends::kRefreshBucket;
        return TrendSeries(debug ? Kind::Count : Kind::Level, bucket,
                           static_cast<std::size_t>(ActivityTrends::kSpan / bucket));
    };
    return {make(I)...};
}

}  // namespace

ActivityTrends::ActivityTrends()
    : series_(MakeSeries(std::make_index_sequence<static_cast<std::size_t>(kSeriesCount)>())) {}

// A slot past the last async state is clamped into the last async series, so it never reaches into
// the debug-level range.
ActivityTrends::Series ActivityTrends::AsyncStateSeries(std::size_t slot) {
    return static_cast<Series>(kFirstAsyncState +
                               static_cast<int>(std::min(slot, PageCounts::kAsyncStates - 1)));
}

ActivityTrends::Series ActivityTrends::DebugLevelSeries(std::uint32_t level) {
    return static_cast<Series>(kFirstDebugLevel + static_cast<int>(PageCounts::LevelSlot(level)));
}

void ActivityTrends::RecordRefresh(Clock::time_point at, const RefreshFigures& figures) {
    At(kClientsConnected).Add(at, static_cast<double>(figures.clientsConnected));
    // Until two refreshes gave rates there is nothing to draw, rather than a false zero.
    if (figures.rates.clientsWithRate > 0 || figures.clientsConnected == 0) {
        // When no clients are connected, zero traffic is real and is recorded.
        At(kBytesReadPerSecond).Add(at, figures.rates.sum.bytesReadPerSecond);
        At(kBytesWrittenPerSecond).Add(at, figures.rates.sum.bytesWrittenPerSecond);
    }
    At(kRefreshSeconds).Add(at, figures.refreshTime.count());
    for (std::size_t slot = 0; slot < figures.asyncByState.size(); ++slot) {
        At(AsyncStateSeries(slot)).Add(at, static_cast<double>(figures.asyncByState[slot]));
    }
}

void ActivityTrends::RecordDebugMessages(Clock::time_point at, std::uint32_t level,
                                         std::uint64_t count) {
    At(DebugLevelSeries(level)).Add(at, static_cast<double>(count));
}

void ActivityTrends::Clear() {
    for (TrendSeries& series : series_) {
        series.Clear();
    }
}

std::size_t ActivityTrends::MemoryBytes() const {
    // The array's own size is taken out, and each series' MemoryBytes is added in its place.
    std::size_t bytes = sizeof(*this) - sizeof(series_);
    for (const TrendSeries& series : series_) {
        bytes += series.MemoryBytes();
    }
    return bytes;
}

}  // namespace farweave
