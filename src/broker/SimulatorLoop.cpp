/*
 * Runs one thread that waits on an epoll set for many simulators. It services each one when its
 * socket events arrive, when it asks through the wake eventfd, or when its due time passes. Attach
 * gives every simulator a key, which rides in the upper bits of its epoll tags. One mutex guards
 * the member list during each pass, and Stop ends and joins the thread.
 */
#include "broker/SimulatorLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "broker/BrokerSimulator.h"

namespace farweave {

namespace {

constexpr int kMaxEvents = 256;
// Keys are never 0, so no socket tag can equal this one.
constexpr std::uint64_t kWakeTag = 0;
// A simulator asks for service at least this often; the bound covers a due time that moved
// earlier without a wake.
constexpr std::chrono::milliseconds kLongestWait{500};
// A loop shared by many simulators wakes on this grid, so their timers, spread over every
// millisecond, are served together rather than in a wake each.
constexpr std::chrono::milliseconds kSharedGrid{5};

}  // namespace

SimulatorLoop::~SimulatorLoop() {
    Stop();
}

// Returns true at once when the thread already runs. On a setup failure it closes whatever was
// opened and reports errno.
bool SimulatorLoop::Start(std::string& error) {
    if (thread_.joinable()) {
        return true;
    }
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    if (epollFd_ < 0 || wakeFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
        error = std::string("epoll/eventfd: ") + std::strerror(errno);
        Stop();
        return false;
    }
    stopRequested_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The flag is set before the wake so the thread sees it once epoll_wait returns. Descriptors are
// set to -1 after closing, so a second call closes nothing.
void SimulatorLoop::Stop() {
    stopRequested_ = true;
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    if (epollFd_ >= 0) {
        ::close(epollFd_);
        epollFd_ = -1;
    }
}

std::uint32_t SimulatorLoop::Attach(BrokerSimulator& simulator) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys are not reused soon, so an event still in flight for a simulator that left cannot
    // reach the one that came after it.
    std::uint32_t key = nextKey_;
    // Skips 0 and every key still attached, wrapping within the key mask.
    while (key == 0 || FindLocked(key) != nullptr) {
        key = (key + 1) & ((std::uint32_t{1} << (64 - kSocketBits)) - 1);
    }
    nextKey_ = (key + 1) & ((std::uint32_t{1} << (64 - kSocketBits)) - 1);
    Member member;
    member.key = key;
    member.simulator = &simulator;
    member.due = Clock::now();
    const auto at = std::lower_bound(members_.begin(), members_.end(), key,
                                     [](const Member& m, std::uint32_t k) { return m.key < k; });
    // members_ stays sorted by key for the binary search in FindLocked. Since due is now, the new
    // member is serviced on the next pass, and Wake makes that pass come promptly.
    members_.insert(at, member);
    Wake();
    return key;
}

void SimulatorLoop::Detach(std::uint32_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Member* member = FindLocked(key)) {
        members_.erase(members_.begin() + (member - members_.data()));
    }
}

SimulatorLoop::Member* SimulatorLoop::FindLocked(std::uint32_t key) {
    const auto at = std::lower_bound(members_.begin(), members_.end(), key,
                                     [](const Member& m, std::uint32_t k) { return m.key < k; });
    return at != members_.end() && at->key == key ? &*at : nullptr;
}

void SimulatorLoop::Wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void SimulatorLoop::Run() {
    epoll_event events[kMaxEvents];
    // The first wait has timeout 0, so members attached before the start are served at once.
    int timeout = 0;
    while (!stopRequested_) {
        const int n = ::epoll_wait(epollFd_, events, kMaxEvents, timeout);
        // The lock is held for the whole pass, so Attach and Detach wait until the simulators have
        // been serviced.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_) {
            break;
        }
        const Clock::time_point now = Clock::now();
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                std::uint64_t value = 0;
                // Reading the eventfd resets its count, so the next epoll_wait does not return at
                // once.
                [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &value, sizeof value);
                woken = true;
                continue;
            }
            Member* member = FindLocked(static_cast<std::uint32_t>(tag >> kSocketBits));
            if (member == nullptr) {
                continue;
            }
            member->simulator->LoopEvent(tag & kSocketMask, events[i].events, now);
            member->touched = true;
        }
        Clock::time_point next = now + kLongestWait;
        for (Member& member : members_) {
            // LoopTakeWake is asked only after a wake. A member is serviced if it had events,
            // asked for service or came due, and LoopService returns its next due time.
            const bool asked = woken && member.simulator->LoopTakeWake();
            if (member.touched || asked || member.due <= now) {
                member.touched = false;
                member.due = member.simulator->LoopService(now);
            }
            next = std::min(next, member.due);
        }
        // With several members the wake time is rounded up to a multiple of kSharedGrid: 1003.2 ms
        // becomes 200.64 ms, ceiled to 201, then 1005 ms.
        if (members_.size() > 1) {
            next = Clock::time_point(std::chrono::ceil<std::chrono::milliseconds>(
                                         next.time_since_epoch() / kSharedGrid.count()) *
                                     kSharedGrid.count());
        }
        // The wait is rounded up to whole milliseconds and held to between 0 and kLongestWait.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, kLongestWait.count()));
    }
}

}  // namespace farweave
