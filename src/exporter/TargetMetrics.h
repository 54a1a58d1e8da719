#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "exporter/MetricText.h"
#include "exporter/TargetSnapshot.h"
#include "pages/DebugMessagePage.h"

namespace farweave {

// The metric families of one broker target.
class TargetMetrics {
  public:
    using DebugCounts = std::array<std::uint64_t, DebugMessagePage::kLevels + 1>;

    // Session state, refresh figures and, once a refresh was answered, the broker's figures.
    static std::string SnapshotText(const TargetSnapshot& snapshot);
    // Debug messages received by level: a counter that moves between refreshes.
    static void WriteDebugCounts(MetricText& text, const DebugCounts& counts);
    static const char* LevelName(std::size_t level);
};

}  // namespace farweave
