#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace farweave {

class BrokerSimulator;

// One thread with one epoll set that serves any number of simulators, so a fleet of worlds
// needs a fixed number of threads. Each simulator registers its sockets here with tags made by
// Tag; the loop hands their events back, and services every simulator when its own timers say
// so, when it had events, or when it asked with Wake.
class SimulatorLoop {
  public:
    using Clock = std::chrono::steady_clock;
    // The low bits of an epoll tag name the socket within its simulator.
    static constexpr int kSocketBits = 40;
    static constexpr std::uint64_t kSocketMask = (std::uint64_t{1} << kSocketBits) - 1;

    SimulatorLoop() = default;
    ~SimulatorLoop();
    SimulatorLoop(const SimulatorLoop&) = delete;
    SimulatorLoop& operator=(const SimulatorLoop&) = delete;

    // Opens the epoll set and starts the thread; false with error when it cannot.
    bool Start(std::string& error);
    // Joins the thread. Simulators still attached are left as they are.
    void Stop();
    int EpollFd() const { return epollFd_; }

    // After Attach the loop may call the simulator at any time; after Detach returns it never
    // will again. Neither may be called with the simulator's own lock held.
    std::uint32_t Attach(BrokerSimulator& simulator);
    void Detach(std::uint32_t key);
    // Wakes the loop, which then services every simulator that asked for it; safe under any
    // lock.
    void Wake();

    static std::uint64_t Tag(std::uint32_t key, std::uint64_t socket) {
        return (std::uint64_t{key} << kSocketBits) | (socket & kSocketMask);
    }

  private:
    struct Member {
        std::uint32_t key = 0;
        BrokerSimulator* simulator = nullptr;
        Clock::time_point due{};
        bool touched = false;
    };

    void Run();
    Member* FindLocked(std::uint32_t key);

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    // Held while the loop dispatches, so Detach waits for a dispatch in progress.
    std::mutex mutex_;
    // In key order; the loop walks them all on every wake, so they lie side by side.
    std::vector<Member> members_;
    std::uint32_t nextKey_ = 1;
};

}  // namespace farweave
