#include "exporter/TargetSession.h"

#include <utility>

#include "app/MemorySettingsBackend.h"
#include "exporter/ExporterViewHost.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessPage.h"
#include "values/DateTime.h"

namespace farweave {

using State = TargetSnapshot::SessionState;

TargetSession::TargetSession(Settings settings)
    : settings_(std::move(settings)),
      name_(settings_.target.Text()),
      lastUsed_(Clock::now().time_since_epoch().count()) {
    auto first = std::make_shared<TargetSnapshot>();
    first->target = name_;
    first->perClient = settings_.perClient;
    first->text = TargetMetrics::SnapshotText(*first);
    snapshot_ = std::move(first);
    worker_ = std::thread([this] { WorkerMain(); });
}

TargetSession::~TargetSession() {
    Stop();
}

void TargetSession::BeginStop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workerWake_.notify_all();
    published_.notify_all();
}

void TargetSession::Stop() {
    BeginStop();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void TargetSession::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    workerWake_.notify_all();
}

std::shared_ptr<const TargetSnapshot> TargetSession::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

TargetMetrics::DebugCounts TargetSession::DebugCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return debugCounts_;
}

TargetSession::Clock::time_point TargetSession::LastUsed() const {
    return Clock::time_point(Clock::duration(lastUsed_.load()));
}

bool TargetSession::IsFresh(const TargetSnapshot& snapshot, Clock::time_point now) const {
    return snapshot.sequence > 0 && now - snapshot.takenAt < settings_.refreshInterval;
}

std::shared_ptr<const TargetSnapshot> TargetSession::FreshSnapshot(Clock::time_point deadline,
                                                                   bool& fresh) {
    const Clock::time_point now = Clock::now();
    lastUsed_ = now.time_since_epoch().count();
    std::unique_lock<std::mutex> lock(mutex_);
    if (IsFresh(*snapshot_, now)) {
        fresh = true;
        return snapshot_;
    }
    const std::uint64_t before = snapshot_->sequence;
    refreshAsked_ = true;
    woken_ = true;
    workerWake_.notify_all();
    published_.wait_until(lock, deadline, [&] { return snapshot_->sequence > before || stop_; });
    fresh = snapshot_->sequence > before;
    return snapshot_;
}

void TargetSession::WorkerMain() {
    StartEngine();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        auto ready = [this] { return stop_ || woken_; };
        if (rebuildAt_) {
            workerWake_.wait_until(lock, *rebuildAt_, ready);
        } else {
            workerWake_.wait(lock, ready);
        }
        if (stop_) {
            break;
        }
        woken_ = false;
        const bool refreshAsked = std::exchange(refreshAsked_, false);
        lock.unlock();
        Step(refreshAsked);
        lock.lock();
    }
    lock.unlock();
    StopEngine();
    host_.reset();
}

void TargetSession::Step(bool refreshAsked) {
    // A cycle's end is taken before the next cycle's rows are applied, so a snapshot never
    // mixes two cycles.
    const bool ended = host_->TakeSessionEnded();
    if (!TakeCycle() && ended && state_ == State::LoggedOn &&
        engine_->State() == SessionState::EndedByBroker) {
        Publish(State::NoConnection, engine_->LastRefresh());
    }
    host_->Pump();
    if (host_->TakeDebugNudge()) {
        // The exporter shows no rows: the engine drops the messages it counted.
        engine_->DrainDebugMessages();
        UpdateDebugCounts();
    }
    ScheduleRebuildIfFailed();
    const Clock::time_point now = Clock::now();
    if (rebuildAt_ && now >= *rebuildAt_) {
        StopEngine();
        StartEngine();
        return;
    }
    if (!refreshAsked || IsFresh(*Snapshot(), now)) {
        return;
    }
    if (rebuildAt_) {
        // No refresh runs before the new engine: the last word stands, and a waiting scrape
        // gets it now.
        Republish();
    } else if (!engine_->IsRetrieving()) {
        // A new rate refreshes at once, and the next one follows a whole interval later.
        engine_->SetRefreshRate(static_cast<std::uint32_t>(settings_.refreshInterval.count()));
    }
}

void TargetSession::StartEngine() {
    host_ = std::make_unique<ExporterViewHost>([this] { Wake(); });
    MonitorEngine::Options options;
    options.commandLineServer = WideString::FromUtf8(settings_.target.host);
    options.commandLinePort = settings_.target.port;
    options.replyTimeout = settings_.replyTimeout;
    engine_ =
        std::make_unique<MonitorEngine>(*host_, std::make_unique<MemorySettingsBackend>(), options);
    engine_->Settings().DisplayMessages = 0;
    engine_->Settings().RefreshRate = static_cast<std::uint32_t>(settings_.refreshInterval.count());
    seenCycles_ = 0;
    rebuildAt_.reset();
    // The engine's refresh thread connects, logs on and runs the first cycle; its end wakes
    // this thread through the host.
    engine_->Start();
    TakeCycle();
    ScheduleRebuildIfFailed();
}

void TargetSession::StopEngine() {
    if (!engine_) {
        return;
    }
    const auto counts = engine_->Debug().QueuedByLevel();
    for (std::size_t level = 0; level < counts.size(); ++level) {
        debugBase_[level] += counts[level];
    }
    // No engine thread may wait for this one while it joins them.
    host_->BeginShutdown();
    engine_->Shutdown();
    engine_.reset();
    host_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    debugCounts_ = debugBase_;
}

void TargetSession::UpdateDebugCounts() {
    const auto counts = engine_->Debug().QueuedByLevel();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t level = 0; level < counts.size(); ++level) {
        debugCounts_[level] = debugBase_[level] + counts[level];
    }
}

State TargetSession::Evaluate(const RefreshReport& report) const {
    if (host_->VersionMismatched()) {
        return State::VersionMismatch;
    }
    if (host_->LogonRefused()) {
        return State::LogonRefused;
    }
    if (engine_->IsConnected() && engine_->ClientId() != 0 && report.answered) {
        return State::LoggedOn;
    }
    return State::NoConnection;
}

bool TargetSession::TakeCycle() {
    const int cycles = engine_->RefreshCycles();
    if (cycles == seenCycles_) {
        return false;
    }
    seenCycles_ = cycles;
    const RefreshReport report = engine_->LastRefresh();
    const State state = Evaluate(report);
    ++refreshes_;
    if (state == State::LoggedOn) {
        figures_ = std::make_shared<const BrokerFigures>(BrokerFigures::FromPages(
            engine_->Clients(), engine_->Periodic(), engine_->Async(), settings_.perClient));
        figuresUnixSeconds_ = CurrentUtcMicros() / 1000000;
    } else {
        ++failedRefreshes_;
    }
    UpdateDebugCounts();
    Publish(state, report);
    return true;
}

void TargetSession::ScheduleRebuildIfFailed() {
    if (rebuildAt_ || (!host_->VersionMismatched() && !host_->LogonRefused())) {
        return;
    }
    rebuildAt_ = Clock::now() + settings_.refreshInterval;
    // A failed version check ends the logon before any refresh: say so now.
    if (state_ != Evaluate({})) {
        Publish(Evaluate({}), engine_->LastRefresh());
    }
}

void TargetSession::Publish(State state, const RefreshReport& report) {
    state_ = state;
    auto snapshot = std::make_shared<TargetSnapshot>();
    snapshot->target = name_;
    snapshot->takenAt = Clock::now();
    snapshot->state = state;
    snapshot->up = state == State::LoggedOn;
    snapshot->brokerVersion = engine_->BrokerVersion().ToUtf8Lenient();
    snapshot->refreshes = refreshes_;
    snapshot->failedRefreshes = failedRefreshes_;
    snapshot->refreshSeconds = std::chrono::duration<double>(report.duration).count();
    snapshot->refreshRequests = report.requests;
    snapshot->perClient = settings_.perClient;
    snapshot->figures = figures_;
    snapshot->figuresUnixSeconds = figuresUnixSeconds_;
    snapshot->text = TargetMetrics::SnapshotText(*snapshot);
    StoreSnapshot(std::move(snapshot));
}

void TargetSession::Republish() {
    auto snapshot = std::make_shared<TargetSnapshot>(*Snapshot());
    snapshot->takenAt = Clock::now();
    StoreSnapshot(std::move(snapshot));
}

void TargetSession::StoreSnapshot(std::shared_ptr<TargetSnapshot> snapshot) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot->sequence = ++sequence_;
        snapshot_ = std::move(snapshot);
    }
    published_.notify_all();
}

}  // namespace farweave
