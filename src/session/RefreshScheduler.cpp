#include "session/RefreshScheduler.h"

#include <system_error>
#include <utility>

namespace farweave {

RefreshScheduler::RefreshScheduler(Work work, bool repeating)
    : work_(std::move(work)), repeating_(repeating) {}

RefreshScheduler::~RefreshScheduler() {
    Stop();
}

bool RefreshScheduler::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        now_ = false;
    }
    try {
        thread_ = std::thread([this] { Main(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void RefreshScheduler::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RefreshScheduler::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
}

void RefreshScheduler::RefreshNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = true;
    wake_.notify_all();
}

void RefreshScheduler::TryAt(std::optional<Clock::time_point> at) {
    nextTryAt_ = at ? at->time_since_epoch().count() : 0;
    // A thread already waiting out the whole rate looks at its wait again.
    Wake();
}

void RefreshScheduler::TryNoLaterThan(Clock::time_point at) {
    const auto ticks = at.time_since_epoch().count();
    auto current = nextTryAt_.load();
    while ((current == 0 || current > ticks) && !nextTryAt_.compare_exchange_weak(current, ticks)) {
    }
    Wake();
}

// Until the next try or one refresh interval from `since` is over, asked to refresh now, or
// stopped. The wait is looked at again on every wake, so a try set meanwhile (a cycle that
// found the broker gone, a notification connection that ended) moves it.
void RefreshScheduler::WaitForNextCycle(std::unique_lock<std::mutex>& lock,
                                        Clock::time_point since) {
    while (!stop_ && !now_) {
        auto deadline = since + std::chrono::milliseconds(rate_.load());
        if (const auto at = nextTryAt_.load(); at != 0) {
            deadline = Clock::time_point(Clock::duration(at));
        }
        if (Clock::now() >= deadline) {
            return;
        }
        wake_.wait_until(lock, deadline);
    }
}

void RefreshScheduler::Main() {
    if (!work_.startUp()) {
        // The version check failed and the program ends: nothing refreshes by itself.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_; });
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    WaitForNextCycle(lock, Clock::now());
    while (!stop_) {
        if (!repeating_) {
            // A snapshot: the start-up cycle was the only one.
            wake_.wait(lock, [this] { return stop_; });
            break;
        }
        if (!work_.ready()) {
            // Not yet ready: look again soon rather than spin.
            wake_.wait_for(lock, kReadyPoll);
            continue;
        }
        now_ = false;
        const auto due = nextTryAt_.exchange(0);
        lock.unlock();
        const bool ran = work_.cycle();
        if (!ran && due != 0) {
            // Another exchange held the claim; the try it was due for comes soon after.
            TryNoLaterThan(Clock::now() + kSoonAfterRefusal);
        }
        ++cycles_;
        lock.lock();
        WaitForNextCycle(lock, Clock::now());
    }
}

}  // namespace farweave
