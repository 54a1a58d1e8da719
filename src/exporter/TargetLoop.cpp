/*
 * Runs one epoll thread that owns every session's map entry, timers and descriptors, plus a helper
 * thread for host lookups that block. Other threads reach the loop only by posting closures to a
 * mutex-guarded task list and signalling an eventfd. Each round handles socket events first, then
 * posted tasks, then finished lookups, then due timers. Lookups travel through a LookupQueue held
 * by shared pointer, whose own eventfd reports answers.
 */
#include "exporter/TargetLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exporter/TargetSession.h"
#include "transport/HostCache.h"
#include "values/WideString.h"

namespace farweave {

namespace {

// epoll keys: the two descriptors of the loop itself, then (session << 2 | tag).
constexpr std::uint64_t kWakeKey = 0;
constexpr std::uint64_t kLookupKey = 1;
constexpr int kMaxEvents = 256;

// Packs the session id above a two-bit tag. Ids start at 1, so the smallest session key is 4 and
// never meets the loop's own keys 0 and 1. Session 3 with tag 1 gives 3<<2|1 = 13, and Run gets 3
// and 1 back by shift and mask. A tag above 3 keeps only its low two bits.
std::uint64_t KeyOf(std::uint64_t sessionId, int tag) {
    return (sessionId << 2) | static_cast<std::uint64_t>(tag & 3);
}

// Adds 1 to the eventfd counter, which makes it readable to epoll; a failed write is ignored.
void Signal(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// Reading resets the eventfd counter to zero, so level-triggered epoll stops reporting it; on an
// empty non-blocking descriptor the read fails and is ignored.
void Drain(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
}

}  // namespace

TargetLoop::LookupQueue::LookupQueue() : answeredFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TargetLoop::LookupQueue::~LookupQueue() {
    if (answeredFd >= 0) {
        ::close(answeredFd);
    }
}

TargetLoop::TargetLoop()
    : epollFd_(::epoll_create1(EPOLL_CLOEXEC)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      lookups_(std::make_shared<LookupQueue>()) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake);
    epoll_event lookup{};
    lookup.events = EPOLLIN;
    lookup.data.u64 = kLookupKey;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, lookups_->answeredFd, &lookup);
    // The thread captures only the shared queue, not this, so it can outlive the loop when Stop
    // detaches it.
    lookup_ = std::thread([queue = lookups_] { LookupMain(queue); });
    // Started last, once both descriptors are registered with epoll.
    loop_ = std::thread([this] { Run(); });
}

TargetLoop::~TargetLoop() {
    Stop();
    ::close(wakeFd_);
    ::close(epollFd_);
}

// A task posted after Stop has set stopped_ is dropped without running.
void TargetLoop::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        if (stopped_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    Signal(wakeFd_);
}

void TargetLoop::Add(std::shared_ptr<TargetSession> session) {
    // The reference is taken before the pointer moves into the map, so OnAdded runs on the stored
    // session.
    Post([this, session = std::move(session)]() mutable {
        const std::uint64_t id = session->Id();
        TargetSession& added = *session;
        sessions_.emplace(id, std::move(session));
        added.OnAdded(Clock::now());
    });
}

void TargetLoop::Remove(std::uint64_t sessionId) {
    Post([this, sessionId] {
        auto found = sessions_.find(sessionId);
        if (found == sessions_.end()) {
            return;
        }
        // Moved out before the erase so the session stays alive through OnRemoved; dropping its
        // timerOf_ entry makes any queued timer stale.
        std::shared_ptr<TargetSession> session = std::move(found->second);
        sessions_.erase(found);
        timerOf_.erase(sessionId);
        session->OnRemoved();
    });
}

void TargetLoop::Poke(std::uint64_t sessionId) {
    Post([this, sessionId] {
        if (TargetSession* session = Find(sessionId)) {
            session->OnPoke(Clock::now());
        }
    });
}

void TargetLoop::Stop() {
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        if (stopped_) {
            return;
        }
        // Set under the mutex, so a second Stop returns at once; the loop learns of it in
        // RunTasks, woken by the signal below.
        stopped_ = true;
    }
    Signal(wakeFd_);
    if (loop_.joinable()) {
        loop_.join();
    }
    // Setting stop and reading busy under one lock means an idle lookup thread sees stop before
    // taking another lookup, so the join below never waits on a name server.
    bool lookingUp = false;
    {
        std::lock_guard<std::mutex> lock(lookups_->mutex);
        lookups_->stop = true;
        lookingUp = lookups_->busy;
    }
    lookups_->wake.notify_all();
    if (lookup_.joinable()) {
        // A lookup may wait on a name server for seconds; the stop does not.
        if (lookingUp) {
            lookup_.detach();
        } else {
            lookup_.join();
        }
    }
}

TargetSession* TargetLoop::Find(std::uint64_t sessionId) const {
    auto found = sessions_.find(sessionId);
    return found == sessions_.end() ? nullptr : found->second.get();
}

// Returns false when epoll refuses the descriptor; Rewatch and Unwatch ignore failures.
bool TargetLoop::Watch(int fd, std::uint32_t events, std::uint64_t sessionId, int tag) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = KeyOf(sessionId, tag);
    return ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void TargetLoop::Rewatch(int fd, std::uint32_t events, std::uint64_t sessionId, int tag) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = KeyOf(sessionId, tag);
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
}

void TargetLoop::Unwatch(int fd) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
}

// Each call records a new sequence as the session's current one; older heap entries stay queued
// and RunTimers skips them because their sequence no longer matches.
void TargetLoop::SetTimer(std::uint64_t sessionId, Clock::time_point at) {
    const std::uint64_t sequence = ++timerSequence_;
    timerOf_[sessionId] = sequence;
    timers_.push({at, sequence, sessionId});
}

void TargetLoop::Resolve(std::uint64_t sessionId, const std::string& host) {
    {
        std::lock_guard<std::mutex> lock(lookups_->mutex);
        lookups_->pending.push_back({sessionId, host, std::nullopt});
    }
    lookups_->wake.notify_one();
}

// Holds the queue mutex except while resolving, so Resolve and Stop never wait on a name server;
// busy marks that unlocked span.
void TargetLoop::LookupMain(std::shared_ptr<LookupQueue> queue) {
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->stop || !queue->pending.empty(); });
        if (queue->stop) {
            return;
        }
        Lookup lookup = std::move(queue->pending.front());
        queue->pending.pop_front();
        queue->busy = true;
        lock.unlock();
        lookup.address = HostCache::Instance().Resolve(WideString::FromUtf8(lookup.host));
        lock.lock();
        queue->busy = false;
        queue->answered.push_back(std::move(lookup));
        Signal(queue->answeredFd);
    }
}

void TargetLoop::TakeLookups() {
    // Drained before the swap: an answer pushed after the swap signals again and is taken next
    // round, whereas draining afterwards could clear the signal of an answer still in the list.
    Drain(lookups_->answeredFd);
    std::vector<Lookup> answered;
    {
        std::lock_guard<std::mutex> lock(lookups_->mutex);
        answered.swap(lookups_->answered);
    }
    for (const Lookup& lookup : answered) {
        // The answer for a session removed while its lookup ran is dropped.
        if (TargetSession* session = Find(lookup.sessionId)) {
            session->OnResolved(lookup.address, Clock::now());
        }
    }
}

void TargetLoop::RunTasks() {
    Drain(wakeFd_);
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        batch.swap(tasks_);
        // stopping_ is copied here, after the batch is taken, so tasks queued before Stop still
        // run before Run leaves its loop.
        stopping_ = stopped_;
    }
    for (auto& task : batch) {
        task();
    }
}

void TargetLoop::RunTimers() {
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.top().at <= now) {
        const Timer timer = timers_.top();
        timers_.pop();
        auto current = timerOf_.find(timer.sessionId);
        if (current == timerOf_.end() || current->second != timer.sequence) {
            continue;
        }
        // Erased before OnTimer, so a timer the session sets from OnTimer stays current.
        timerOf_.erase(current);
        if (TargetSession* session = Find(timer.sessionId)) {
            session->OnTimer(now);
        }
    }
}

int TargetLoop::WaitMillis() const {
    if (timers_.empty()) {
        return -1;
    }
    // Rounds up so the loop does not wake just short of the deadline and spin: 1.2 ms left gives
    // 2, an overdue timer gives a negative count clamped to 0, and waits are capped at 60 s. With
    // no timer, -1 waits for events alone.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.top().at - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
}

void TargetLoop::Run() {
    std::vector<epoll_event> events(kMaxEvents);
    while (!stopping_) {
        const int ready = ::epoll_wait(epollFd_, events.data(), kMaxEvents, WaitMillis());
        // On EINTR ready is -1, so no event is handled and only due timers run this round; any
        // other error ends the loop.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        bool woken = false;
        bool answered = false;
        for (int i = 0; i < ready; ++i) {
            const epoll_event& event = events[static_cast<std::size_t>(i)];
            if (event.data.u64 == kWakeKey) {
                woken = true;
            } else if (event.data.u64 == kLookupKey) {
                answered = true;
            } else if (TargetSession* session = Find(event.data.u64 >> 2)) {
                session->OnEvent(static_cast<int>(event.data.u64 & 3), event.events, Clock::now());
            }
        }
        // Tasks after the events: a session removed here gets no event of this batch.
        if (woken) {
            RunTasks();
        }
        if (answered) {
            TakeLookups();
        }
        RunTimers();
    }
    // Sessions still held when the loop ends get OnRemoved here, on the loop thread.
    for (auto& [id, session] : sessions_) {
        session->OnRemoved();
    }
    sessions_.clear();
}

}  // namespace farweave
