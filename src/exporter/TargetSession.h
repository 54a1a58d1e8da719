#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "exporter/BrokerFigures.h"
#include "exporter/TargetMetrics.h"
#include "exporter/TargetName.h"
#include "exporter/TargetSnapshot.h"
#include "session/MonitorEngine.h"

namespace farweave {

class ExporterViewHost;

// One broker target: a session engine of its own (logon, version rule, notification
// connection) that refreshes on its own interval, and the snapshot of its last refresh cycle.
// A worker thread is the engine's UI thread: it alone touches the pages, and after each cycle
// it copies their records into a new snapshot. A logon the broker refused or a version that
// does not match is tried again with a new engine one interval later.
class TargetSession {
  public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        TargetName target;
        std::chrono::milliseconds refreshInterval{15000};
        bool perClient = false;
        // Unset: the machine-wide reply time limit, as every front end has it.
        std::optional<std::chrono::milliseconds> replyTimeout;
    };

    explicit TargetSession(Settings settings);
    ~TargetSession();
    TargetSession(const TargetSession&) = delete;
    TargetSession& operator=(const TargetSession&) = delete;

    const std::string& Name() const { return name_; }

    // The snapshot published last; never null.
    std::shared_ptr<const TargetSnapshot> Snapshot() const;
    // A snapshot taken less than one refresh interval ago: when the last one is older, asks for
    // a refresh and waits for it until deadline. fresh is false when the deadline came first;
    // the newest snapshot is returned either way.
    std::shared_ptr<const TargetSnapshot> FreshSnapshot(Clock::time_point deadline, bool& fresh);
    TargetMetrics::DebugCounts DebugCounts() const;

    // When a scrape last asked for this target.
    Clock::time_point LastUsed() const;

    // Asks the worker to end; Stop also waits for it (the engine's threads with it).
    void BeginStop();
    void Stop();

  private:
    void Wake();
    void WorkerMain();
    void Step(bool refreshAsked);
    void StartEngine();
    void StopEngine();
    bool TakeCycle();
    void ScheduleRebuildIfFailed();
    TargetSnapshot::SessionState Evaluate(const RefreshReport& report) const;
    void Publish(TargetSnapshot::SessionState state, const RefreshReport& report);
    void Republish();
    void StoreSnapshot(std::shared_ptr<TargetSnapshot> snapshot);
    void UpdateDebugCounts();
    bool IsFresh(const TargetSnapshot& snapshot, Clock::time_point now) const;

    const Settings settings_;
    const std::string name_;

    mutable std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable published_;
    bool stop_ = false;
    bool woken_ = false;
    bool refreshAsked_ = false;
    std::uint64_t sequence_ = 0;
    std::shared_ptr<const TargetSnapshot> snapshot_;
    TargetMetrics::DebugCounts debugCounts_{};
    std::atomic<Clock::rep> lastUsed_;

    // The worker's own.
    std::unique_ptr<ExporterViewHost> host_;
    std::unique_ptr<MonitorEngine> engine_;
    int seenCycles_ = 0;
    std::optional<Clock::time_point> rebuildAt_;
    TargetSnapshot::SessionState state_ = TargetSnapshot::SessionState::Connecting;
    std::uint64_t refreshes_ = 0;
    std::uint64_t failedRefreshes_ = 0;
    TargetMetrics::DebugCounts debugBase_{};
    std::shared_ptr<const BrokerFigures> figures_;
    std::int64_t figuresUnixSeconds_ = 0;

    std::thread worker_;
};

}  // namespace farweave
