#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace farweave {

// The refresh thread: the start-up first, then a cycle every refresh interval, or sooner when a
// try is due while the connection is down or ended, or when asked.
class RefreshScheduler {
  public:
    using Clock = std::chrono::steady_clock;

    struct Work {
        // Runs first on the thread; false: the program ends and nothing refreshes by itself.
        std::function<bool()> startUp;
        // One cycle; false when another exchange held the connection.
        std::function<bool()> cycle;
        // False until the engine is ready for cycles of the thread's own.
        std::function<bool()> ready;
    };

    // repeating false: only the start-up cycle runs (a one-shot snapshot).
    RefreshScheduler(Work work, bool repeating);
    ~RefreshScheduler();
    RefreshScheduler(const RefreshScheduler&) = delete;
    RefreshScheduler& operator=(const RefreshScheduler&) = delete;

    // False when no thread could be started.
    bool Start();
    void Stop();
    bool Running() const { return thread_.joinable(); }

    std::uint32_t Rate() const { return rate_.load(); }
    void SetRate(std::uint32_t milliseconds) { rate_ = milliseconds; }
    // The next cycle runs at once.
    void RefreshNow();
    // The next cycle runs at `at`; none: one refresh interval after the last.
    void TryAt(std::optional<Clock::time_point> at);
    // The next cycle runs no later than at.
    void TryNoLaterThan(Clock::time_point at);
    // Cycles the thread has run, so a caller can wait for its first one.
    int Cycles() const { return cycles_.load(); }

  private:
    void Main();
    void WaitForNextCycle(std::unique_lock<std::mutex>& lock, Clock::time_point since);
    void Wake();

    static constexpr auto kReadyPoll = std::chrono::milliseconds(50);
    static constexpr auto kSoonAfterRefusal = std::chrono::milliseconds(1000);

    const Work work_;
    const bool repeating_;
    std::atomic<std::uint32_t> rate_{60000};
    // Steady clock ticks; 0: one refresh interval after the last cycle.
    std::atomic<Clock::rep> nextTryAt_{0};
    std::atomic<int> cycles_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool now_ = false;
    std::thread thread_;
};

}  // namespace farweave
