#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exporter/BrokerFigures.h"
#include "session/SessionEvents.h"

namespace farweave {

// One target's state as a scrape sees it: published whole by the target's session after each
// attempt and never changed after, so any number of HTTP threads may read it.
struct TargetSnapshot {
    // Every SessionState, each a series of the state family.
    static constexpr int kSessionStates = 6;

    std::string target;
    // Counts the snapshots a session published; a waiting scrape watches it move.
    std::uint64_t sequence = 0;
    std::chrono::steady_clock::time_point takenAt{};
    SessionState state = SessionState::Connecting;
    // Logged on, and every request of the last refresh was answered.
    bool up = false;
    std::string brokerVersion;
    std::uint64_t refreshes = 0;
    std::uint64_t failedRefreshes = 0;
    double refreshSeconds = 0.0;
    std::uint64_t refreshRequests = 0;
    bool perClient = false;

    // From the last answered refresh, kept while the broker does not answer; null before one.
    std::shared_ptr<const BrokerFigures> figures;
    std::int64_t figuresUnixSeconds = 0;

    // The metric families of all the above, written once when the snapshot is published.
    std::string text;

    static std::string_view StateName(SessionState state);
};

}  // namespace farweave
