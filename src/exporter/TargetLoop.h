#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace farweave {

class TargetSession;

// The one thread that drives every target's sockets: an epoll loop over non-blocking
// connections, a timer per target, and one helper thread for host names that are no dotted
// address (the system's lookup blocks). However many targets there are, these two threads are
// all. Targets are added, poked and removed from any thread; everything else runs on the loop.
class TargetLoop {
  public:
    using Clock = std::chrono::steady_clock;

    TargetLoop();
    ~TargetLoop();
    TargetLoop(const TargetLoop&) = delete;
    TargetLoop& operator=(const TargetLoop&) = delete;

    // Any thread. The loop keeps the session until Remove or Stop.
    void Add(std::shared_ptr<TargetSession> session);
    void Remove(std::uint64_t sessionId);
    // The session has something for the loop to look at (a refresh a scrape asked for).
    void Poke(std::uint64_t sessionId);
    // Closes every connection and ends the threads; a name lookup still under way is left to
    // end by itself. Safe to call more than once.
    void Stop();
    std::uint64_t NewSessionId() { return nextSessionId_++; }

    // Loop thread, for the sessions.
    // events: EPOLLIN/EPOLLOUT...; tag comes back to the session with each event.
    bool Watch(int fd, std::uint32_t events, std::uint64_t sessionId, int tag);
    void Rewatch(int fd, std::uint32_t events, std::uint64_t sessionId, int tag);
    void Unwatch(int fd);
    // The session's one timer; a later call replaces an earlier one.
    void SetTimer(std::uint64_t sessionId, Clock::time_point at);
    // Looks a host name up off the loop; the answer comes to OnResolved.
    void Resolve(std::uint64_t sessionId, const std::string& host);

  private:
    struct Timer {
        Clock::time_point at;
        std::uint64_t sequence;
        std::uint64_t sessionId;
        bool operator>(const Timer& other) const { return at > other.at; }
    };
    struct Lookup {
        std::uint64_t sessionId;
        std::string host;
        std::optional<std::uint32_t> address;
    };
    // Shared with the lookup thread, which may outlive the loop by one lookup: it owns the
    // descriptor that tells the loop of answers.
    struct LookupQueue {
        LookupQueue();
        ~LookupQueue();
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Lookup> pending;
        std::vector<Lookup> answered;
        bool busy = false;
        bool stop = false;
        int answeredFd = -1;
    };

    void Post(std::function<void()> task);
    void Run();
    void RunTasks();
    void RunTimers();
    int WaitMillis() const;
    TargetSession* Find(std::uint64_t sessionId) const;
    void TakeLookups();
    static void LookupMain(std::shared_ptr<LookupQueue> queue);

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<std::uint64_t> nextSessionId_{1};

    std::mutex taskMutex_;
    std::vector<std::function<void()>> tasks_;
    bool stopped_ = false;

    // The loop thread's own.
    bool stopping_ = false;
    std::unordered_map<std::uint64_t, std::shared_ptr<TargetSession>> sessions_;
    std::unordered_map<std::uint64_t, std::uint64_t> timerOf_;  // session -> its timer's sequence
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t timerSequence_ = 0;

    std::shared_ptr<LookupQueue> lookups_;
    std::thread loop_;
    std::thread lookup_;
};

}  // namespace farweave
