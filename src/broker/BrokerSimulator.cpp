/*
 * Simulates a broker over TCP on Linux epoll, driven by a SimulatorLoop that is either shared with
 * other simulators or owned by this one. The loop thread calls LoopEvent for socket readiness and
 * LoopService for timed work; public methods from other threads take the same mutex_, change state
 * and call Wake so that the loop recomputes its next deadline. A new connection first sends a four
 * byte greeting: -1 opens a main connection and a session with a new client ID, while an existing
 * client ID attaches a notification connection to that session. Requests on a main connection go
 * through RequestDispatcher and their replies are queued with the configured latency; the world
 * advances in ticks and its debug messages are broadcast to every notification connection. Faults
 * from FaultSettings act at logon, on frames and through session timers, and changed_ wakes
 * WaitFor callers after each change.
 */
#include "broker/BrokerSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "broker/RequestDispatcher.h"
#include "values/WideString.h"

namespace farweave {

namespace {

// Tag of the first listener; the extra listeners take tags 2 to 9 (kListenTag + 1 + i), which is
// the range LoopEvent routes to them.
constexpr std::uint64_t kListenTag = 1;
// The extra listening sockets' tags follow kListenTag, below the first connection id.
constexpr std::size_t kMaxExtraListeners = 8;
// Under the real clock the message stream may move every 20 ms, a full world step happens every
// 250 ms, and a simulator with nothing due is serviced every 500 ms.
constexpr int kRealClockTickMs = 20;
constexpr int kFullTickMs = 250;
constexpr int kIdleTickMs = 500;
// A connection set to close after flushing is closed at this deadline even if output is still
// queued.
constexpr std::chrono::milliseconds kCloseGrace{2000};
// A relisten that fails is tried again after this delay.
constexpr std::chrono::milliseconds kRelistenRetry{100};
// The request log keeps the newest entries within these bounds.
constexpr std::size_t kMaxRecordedBytes = 64u * 1024u * 1024u;
// RecordLocked removes the oldest entries until both bounds hold again.
constexpr std::size_t kMaxRecordedRequests = 1000000;

std::u16string FromUtf8(const std::string& text) {
    return WideString::FromUtf8(text).Text();
}

// Formats bytes as upper case hex pairs separated by spaces, for example {0x0A, 0xFF} gives "0A
// FF".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Reads errno, so it must be called right after the failing system call.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// Without a shared loop the simulator makes its own, which Start starts and Stop stops. The
// encoder is built from the fault settings, which is why SetFaults builds a new one.
BrokerSimulator::BrokerSimulator(BrokerOptions options, SimulatorLoop* sharedLoop)
    : options_(std::move(options)) {
    if (sharedLoop == nullptr) {
        ownLoop_ = std::make_unique<SimulatorLoop>();
        sharedLoop = ownLoop_.get();
    }
    loop_ = sharedLoop;
    faults_ = options_.faults;
    replyLatencyMs_ = std::max(0, options_.replyLatencyMs);
    versionText_ = FromUtf8(options_.versionText);
    wrongVersionText_ = FromUtf8(options_.wrongVersionText);
    encoder_ = std::make_unique<ReplyEncoder>(faults_);
    // The default log writes each line to standard output and flushes it at once.
    if (options_.logRequests && !options_.requestLog) {
        options_.requestLog = [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
    }
}

BrokerSimulator::~BrokerSimulator() {
    Stop();
}

bool BrokerSimulator::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            lastError_ = "already running";
            return false;
        }
    }
    if (ownLoop_) {
        std::string error;
        if (!ownLoop_->Start(error)) {
            std::lock_guard<std::mutex> lock(mutex_);
            lastError_ = error;
            return false;
        }
    }
    // The loop's lock is taken before the simulator's, never inside it.
    const std::uint32_t key = loop_->Attach(*this);
    // The tick clocks, the world and the counters are all reset on each start, so a simulator that
    // was stopped starts a fresh world.
    std::unique_lock<std::mutex> lock(mutex_);
    loopKey_ = key;
    epollFd_ = loop_->EpollFd();
    WorldSettings world = options_.world;
    // Only the real clock replaces a start time of 0 with now; under the manual clock the 0 is
    // passed on unchanged.
    if (world.startUnixSeconds == 0 && !options_.manualClock) {
        world.startUnixSeconds = CurrentUtcMicros() / 1000000;
    }
    world_ = std::make_unique<SimulatedWorld>(world);
    // All tick times start at this instant, so the first full step falls due 250 ms after start.
    clockStart_ = Clock::now();
    lastStallCheck_ = clockStart_;
    lastWorldTick_ = clockStart_;
    lastFullTick_ = clockStart_;
    worldStartMicros_ = world_->NowMicros();
    worldOffsetMicros_ = 0;
    counters_ = SimulatorStatus{};
    // The configured port is restored here, so a port of 0 picks a new ephemeral port on each
    // start; binding then stores the real one.
    port_ = options_.port;
    // Undoes the start in reverse order, releasing the simulator's lock before Detach to keep the
    // loop-before-simulator lock order.
    if (!OpenListenerLocked()) {
        ShutdownLocked();
        lock.unlock();
        loop_->Detach(key);
        if (ownLoop_) {
            ownLoop_->Stop();
        }
        return false;
    }
    running_ = true;
    // Lets the loop service the new simulator at once instead of at its old deadline.
    Wake();
    return true;
}

void BrokerSimulator::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            return;
        }
    }
    // Detach is called without the simulator's lock held, keeping the same lock order as Start.
    loop_->Detach(loopKey_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ShutdownLocked();
        running_ = false;
        // Wakes WaitFor callers, whose status now shows the simulator stopped.
        changed_.notify_all();
    }
    if (ownLoop_) {
        ownLoop_->Stop();
    }
}

// Cancels a pending relisten and drops every connection and session before closing the listeners;
// epollFd_ is cleared last because CloseListenerLocked still uses it.
void BrokerSimulator::ShutdownLocked() {
    relistenAt_.reset();
    connections_.clear();
    sessions_.Clear();
    CloseListenerLocked();
    epollFd_ = -1;
}

bool BrokerSimulator::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

std::string BrokerSimulator::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

std::uint16_t BrokerSimulator::Port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

void BrokerSimulator::Wake() {
    // The flag is set before the loop is woken.
    serviceRequested_ = true;
    loop_->Wake();
}

bool BrokerSimulator::OpenListenerLocked() {
    // The count is checked before any socket opens, so a refusal leaves nothing to undo.
    if (options_.extraBindAddresses.size() > kMaxExtraListeners) {
        lastError_ = "at most " + std::to_string(kMaxExtraListeners) + " more addresses";
        return false;
    }
    if (!OpenOneListenerLocked(options_.bindAddress, kListenTag, listenFd_)) {
        return false;
    }
    // The first address fixed the port (an ephemeral one included); the others share it.
    for (std::size_t i = 0; i < options_.extraBindAddresses.size(); ++i) {
        int fd = -1;
        if (!OpenOneListenerLocked(options_.extraBindAddresses[i], kListenTag + 1 + i, fd)) {
            // Closes the first listener and every extra one opened so far, so a failed open leaves
            // no listener behind.
            CloseListenerLocked();
            return false;
        }
        extraListenFds_.push_back(fd);
    }
    return true;
}

bool BrokerSimulator::OpenOneListenerLocked(const std::string& text, std::uint64_t tag, int& out) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A port_ of 0 asks for an ephemeral port; after the first bind port_ holds the real port,
    // which the extra addresses then reuse.
    address.sin_port = htons(port_);
    if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
        lastError_ = "not an IPv4 address: " + text;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = ErrnoText("socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 512) != 0) {
        lastError_ = ErrnoText("bind/listen");
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    // Reads back the port the system chose; if the call fails, port_ keeps its old value.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    // The loop key and the tag share one epoll value, and LoopEvent later receives the tag part.
    event.data.u64 = SimulatorLoop::Tag(loopKey_, tag);
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        lastError_ = ErrnoText("epoll_ctl");
        ::close(fd);
        return false;
    }
    out = fd;
    return true;
}

void BrokerSimulator::CloseListenerLocked() {
    // The main listener joins the extra list so that one pass closes all of them; entries of -1
    // are skipped.
    extraListenFds_.push_back(listenFd_);
    listenFd_ = -1;
    for (const int fd : extraListenFds_) {
        if (fd < 0) {
            continue;
        }
        // Before Start there is no epoll set to remove the socket from, and it is only closed.
        if (epollFd_ >= 0) {
            ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        }
        ::close(fd);
    }
    extraListenFds_.clear();
}

// Open connections stay; clearing relistenAt_ keeps the listener down until StartListening, even
// after a Restart.
bool BrokerSimulator::StopListening() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || listenFd_ < 0) {
        return false;
    }
    CloseListenerLocked();
    relistenAt_.reset();
    changed_.notify_all();
    return true;
}

bool BrokerSimulator::StartListening() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
        return false;
    }
    // Already listening counts as success.
    if (listenFd_ >= 0) {
        return true;
    }
    const bool ok = OpenListenerLocked();
    if (ok) {
        relistenAt_.reset();
    }
    changed_.notify_all();
    return ok;
}

// Closes the listener and every connection at once, then RunTimersLocked reopens the listener once
// the downtime has passed and retries every 100 ms if it fails; a negative downtime counts as 0.
bool BrokerSimulator::Restart(std::chrono::milliseconds down) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
        return false;
    }
    CloseListenerLocked();
    std::vector<std::uint64_t> ids;
    ids.reserve(connections_.size());
    for (const auto& entry : connections_) {
        ids.push_back(entry.first);
    }
    // Oldest first, so a session's main connection goes before the notification connections
    // it takes with it; the queues are not flushed, as a process that ends does not.
    std::sort(ids.begin(), ids.end());
    for (const std::uint64_t id : ids) {
        CloseConnectionLocked(id);
    }
    // A downtime of 0 reopens on the next service pass.
    relistenAt_ = Clock::now() + std::max(down, std::chrono::milliseconds(0));
    changed_.notify_all();
    // Wake makes the loop take the new relisten time into its next deadline.
    Wake();
    return true;
}

void BrokerSimulator::SetFaults(const FaultSettings& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
    // Replies encoded from now on follow the new faults; bytes already queued are not re-encoded.
    encoder_ = std::make_unique<ReplyEncoder>(faults_);
}

FaultSettings BrokerSimulator::Faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void BrokerSimulator::SetReplyLatency(int milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Negative values become 0; only replies queued after this call use the new latency.
    replyLatencyMs_ = std::max(0, milliseconds);
}

void BrokerSimulator::SetDebugRate(double messagesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (world_) {
        world_->SetDebugRate(messagesPerSecond);
    }
    // Kept in the options as well, so the world built by the next Start gets the same setting.
    options_.world.debugRate = messagesPerSecond;
}

void BrokerSimulator::SetAllPeriodicDisabled(bool allDisabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (world_) {
        world_->Periodic().SetAllDisabled(allDisabled);
    }
    // Kept in the options as well, so the next Start's world keeps the setting.
    options_.world.allPeriodicDisabled = allDisabled;
}

// Under the manual clock the world moves exactly by step. Under the real clock the step is added
// to a lasting offset, so later ticks keep the jump: with a 5 s step the offset grows by 5,000,000
// and the target becomes start + offset + elapsed time.
void BrokerSimulator::AdvanceWorld(std::chrono::microseconds step) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A zero or negative step changes nothing, and nothing is woken.
        if (!world_ || step.count() <= 0) {
            return;
        }
        const Clock::time_point now = Clock::now();
        std::int64_t target = world_->NowMicros() + step.count();
        if (!options_.manualClock) {
            worldOffsetMicros_ += step.count();
            target = RealWorldMicrosLocked(now);
        }
        AdvanceWorldToLocked(target, now);
        changed_.notify_all();
        Wake();
    }
}

void BrokerSimulator::PushDebugMessage(const DebugMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            return;
        }
        // An injected message goes through the same broadcast as generated ones, so it is counted
        // and numbered in the same way.
        BroadcastLocked({message}, Clock::now());
        Wake();
    }
}

bool BrokerSimulator::EndSession(std::int32_t clientId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // False when stopped, when the client has no session or when the session is already ending;
    // waiters are woken either way.
    const bool ended = running_ && EndSessionLocked(clientId, Clock::now());
    changed_.notify_all();
    Wake();
    return ended;
}

bool BrokerSimulator::DropNotificationConnections(std::int32_t clientId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The session itself stays open; false when it has no notification connections to close.
    const bool dropped = running_ && DropNotificationsLocked(clientId);
    changed_.notify_all();
    return dropped;
}

SimulatorStatus BrokerSimulator::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return StatusLocked();
}

// The per-session debug message counts cover only the notification connections still open; closed
// ones are summed only in SessionRecords.
SimulatorStatus BrokerSimulator::StatusLocked() const {
    SimulatorStatus status = counters_;
    status.running = running_;
    status.listening = listenFd_ >= 0;
    status.port = port_;
    status.worldMicros = world_ ? world_->NowMicros() : 0;
    status.openConnections = connections_.size();
    status.debugMessagesSkipped = world_ ? world_->SkippedMessages() : 0;
    status.requestsRecorded = received_.size();
    for (const MonitorSession& session : sessions_.All()) {
        SimulatorStatus::Session entry;
        entry.clientId = session.clientId;
        entry.notificationConnections = session.notificationConnections.size();
        entry.ending = session.ending;
        entry.counters = session.counters;
        for (const std::uint64_t id : session.notificationConnections) {
            const auto it = connections_.find(id);
            if (it != connections_.end()) {
                entry.debugMessagesSent += it->second->SentDroppableCount();
                entry.debugMessagesDropped += it->second->DroppedCount();
                entry.debugBytesQueued += it->second->QueuedDroppableBytes();
            }
        }
        status.sessions.push_back(entry);
    }
    return status;
}

// The predicate runs with the simulator's lock held, so it must not call back into the simulator.
// It is checked once more at the deadline, and a wake that changed nothing only loops back to
// waiting.
bool BrokerSimulator::WaitFor(const std::function<bool(const SimulatorStatus&)>& done,
                              std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (done(StatusLocked())) {
            return true;
        }
        // LoopService notifies on every pass, so the predicate is checked at least that often.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return done(StatusLocked());
        }
    }
}

std::vector<ReceivedRequest> BrokerSimulator::ReceivedRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy of the kept requests, oldest first.
    return std::vector<ReceivedRequest>(received_.begin(), received_.end());
}

void BrokerSimulator::ClearReceivedRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    receivedBytes_ = 0;
}

void BrokerSimulator::InspectWorld(const std::function<void(const SimulatedWorld&)>& reader) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (world_) {
        // The reader runs with the lock held and sees nothing if the simulator was never started.
        reader(*world_);
    }
}

// ---- the loop ----

void BrokerSimulator::LoopEvent(std::uint64_t socket, std::uint32_t events, Clock::time_point now) {
    // Events that arrive after Stop are ignored.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
        return;
    }
    // Tag 1 is the main listener, tags 2 to 9 are extra listeners, and every other tag is a
    // connection ID.
    if (socket == kListenTag) {
        AcceptLocked(listenFd_, now);
    } else if (socket > kListenTag && socket <= kListenTag + kMaxExtraListeners) {
        const std::size_t index = socket - kListenTag - 1;
        // A tag of an extra listener that is no longer open is ignored.
        if (index < extraListenFds_.size()) {
            AcceptLocked(extraListenFds_[index], now);
        }
    } else {
        HandleEventLocked(socket, events, now);
    }
}

// Returns when the loop should call again; the loop may call earlier when woken or when a socket
// is ready.
BrokerSimulator::Clock::time_point BrokerSimulator::LoopService(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || !world_) {
        // A stopped simulator only asks to be called again after the idle interval.
        return now + std::chrono::milliseconds(kIdleTickMs);
    }
    // Under the manual clock the world never moves here, only through AdvanceWorld; the timers
    // below still run.
    if (!options_.manualClock &&
        now - lastWorldTick_ >= std::chrono::milliseconds(kRealClockTickMs)) {
        // The world moves in ticks, not on every socket event. A full step visits every
        // process, so only the message stream moves on every tick.
        lastWorldTick_ = now;
        if (now - lastFullTick_ >= std::chrono::milliseconds(kFullTickMs)) {
            lastFullTick_ = now;
            AdvanceWorldToLocked(RealWorldMicrosLocked(now), now);
        } else if (HasListenersLocked()) {
            scratch_.clear();
            world_->AdvanceMessagesTo(RealWorldMicrosLocked(now), scratch_);
            if (!scratch_.empty()) {
                BroadcastLocked(scratch_, now);
            }
        }
    }
    // Relisten, stall and close deadlines, and delayed replies, are handled on every pass.
    RunTimersLocked(now);
    changed_.notify_all();
    return NextDueLocked(now);
}

// Under the real clock the default is the next full step. With listeners, the time until the next
// message is clamped to 0 to 250 ms and never earlier than 20 ms after the last tick: with the
// full step 200 ms away and a message 30 ms ahead, the answer is now + 30 ms.
BrokerSimulator::Clock::time_point BrokerSimulator::NextDueLocked(Clock::time_point now) const {
    auto next = now + std::chrono::milliseconds(kIdleTickMs);
    if (!options_.manualClock) {
        // The stream moves only when a message falls due and someone listens, so a fleet of
        // quiet worlds wakes mostly for full steps.
        next = lastFullTick_ + std::chrono::milliseconds(kFullTickMs);
        if (HasListenersLocked()) {
            const std::int64_t ahead = std::clamp<std::int64_t>(
                world_->NextMessageMicros() - RealWorldMicrosLocked(now), 0, kFullTickMs * 1000);
            next = std::min(next,
                            std::max(now + std::chrono::microseconds(ahead),
                                     lastWorldTick_ + std::chrono::milliseconds(kRealClockTickMs)));
        }
    }
    if (relistenAt_ && *relistenAt_ < next) {
        next = *relistenAt_;
    }
    for (const auto& entry : connections_) {
        const ServerConnection& connection = *entry.second;
        // A due time at or before now is left out, since RunTimersLocked has just flushed every
        // connection with output.
        if (const auto due = connection.NextDue(); due && *due > now && *due < next) {
            next = *due;
        }
        // The close deadline counts even when it has already passed, so an overdue close is
        // handled at once.
        if (connection.closeAfterFlush && connection.closeDeadline < next) {
            next = connection.closeDeadline;
        }
    }
    return next;
}

// True when any session, an ending one included, has a notification connection.
bool BrokerSimulator::HasListenersLocked() const {
    for (const MonitorSession& session : sessions_.All()) {
        if (!session.notificationConnections.empty()) {
            return true;
        }
    }
    return false;
}

// World time is the start plus the offset from AdvanceWorld plus the real time elapsed; for
// example a start of 1,000,000,000,000, an offset of 5,000,000 and 2 s elapsed give
// 1,000,007,000,000.
std::int64_t BrokerSimulator::RealWorldMicrosLocked(Clock::time_point now) const {
    return worldStartMicros_ + worldOffsetMicros_ +
           std::chrono::duration_cast<std::chrono::microseconds>(now - clockStart_).count();
}

void BrokerSimulator::AcceptLocked(int listenFd, Clock::time_point now) {
    // Accepts until the non-blocking socket has nothing left, retrying interruptions and aborted
    // connections.
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        // Over the limit the connection is still accepted and then closed at once, so the backlog
        // drains and the refusal is counted; a limit below 1 counts as 1.
        if (connections_.size() >= static_cast<std::size_t>(std::max(options_.maxConnections, 1))) {
            ::close(fd);
            ++counters_.connectionsRefused;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const std::uint64_t id = nextConnectionId_++;
        auto connection = std::make_unique<ServerConnection>(id, fd, FromUtf8(text), now);
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        char localText[INET_ADDRSTRLEN] = {};
        // Records which of the bound addresses the peer reached; the session copies it into its
        // local address.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            ::inet_ntop(AF_INET, &local.sin_addr, localText, sizeof localText) != nullptr) {
            connection->localAddress = localText;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = SimulatorLoop::Tag(loopKey_, id);
        // If registration fails the connection is discarded and is not counted as accepted.
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
            continue;
        }
        // The registered mask is cached so that UpdateInterestLocked skips calls that would change
        // nothing.
        connection->registeredEvents = event.events;
        connections_.emplace(id, std::move(connection));
        ++counters_.connectionsAccepted;
    }
}

void BrokerSimulator::HandleEventLocked(std::uint64_t id, std::uint32_t events,
                                        Clock::time_point now) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    ServerConnection& connection = *it->second;
    // An error closes at once without flushing.
    if ((events & EPOLLERR) != 0) {
        CloseConnectionLocked(id);
        return;
    }
    // Reading stops while paused for backpressure or after the peer closed.
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) != 0 && !connection.readPaused &&
        !connection.peerClosed) {
        // A false result is treated as the peer having closed.
        if (!connection.ReadAvailable(now)) {
            connection.peerClosed = true;
        }
        ProcessInputLocked(connection, now);
        // Handling input can close this connection, and then the reference is no longer valid;
        // only the ID is checked.
        if (connections_.find(id) == connections_.end()) {
            return;
        }
        if (connection.peerClosed) {
            // What the peer sent before closing is answered, then the connection goes.
            connection.closeAfterFlush = true;
            connection.closeDeadline = now + kCloseGrace;
        }
    }
    FlushLocked(connection, now);
}

void BrokerSimulator::ProcessInputLocked(ServerConnection& connection, Clock::time_point now) {
    const std::uint64_t id = connection.Id();
    // The greeting is taken once; after it the role is no longer awaiting a greeting.
    if (connection.role == ServerConnection::Role::kAwaitingGreeting) {
        std::int32_t greeting = 0;
        if (!connection.TakeGreeting(greeting)) {
            return;
        }
        // The greeting is recorded as four bytes, least significant first, so -1 gives FF FF FF
        // FF.
        std::vector<std::uint8_t> bytes(4);
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(greeting) >> (8 * i));
        }
        RecordLocked(connection, true, std::move(bytes));
        HandleGreetingLocked(connection, greeting, now);
        // The greeting may have closed the connection, for example for an unknown session or a
        // closing logon fault.
        if (connections_.find(id) == connections_.end()) {
            return;
        }
    }
    Packet request;
    std::vector<std::uint8_t> copy;
    // Copies of requests are made only when they are recorded or logged.
    const bool keepCopy = options_.recordRequests || options_.logRequests;
    for (;;) {
        // A hung connection reads and drops everything it receives and never answers.
        if (connection.hung) {
            connection.DiscardInput();
            return;
        }
        // Reading pauses while queued reply bytes exceed the limit and resumes in FlushLocked at
        // half of it: with a 4 MiB limit, at 2 MiB or less.
        if (connection.QueuedFixedBytes() > options_.replyBackpressureLimit) {
            connection.readPaused = true;
            UpdateInterestLocked(connection);
            return;
        }
        const auto status = connection.TakeFrame(request, keepCopy ? &copy : nullptr);
        if (status == ServerConnection::FrameStatus::kIncomplete) {
            return;
        }
        // A malformed frame is counted as a protocol error and ends the connection.
        if (status != ServerConnection::FrameStatus::kReady) {
            ++counters_.protocolErrors;
            CloseConnectionLocked(id);
            return;
        }
        sessions_.CountRead(connection.session, request.TotalLength());
        if (keepCopy) {
            RecordLocked(connection, false, std::move(copy));
        }
        HandleRequestLocked(connection, request, now);
        if (connections_.find(id) == connections_.end()) {
            return;
        }
    }
}

void BrokerSimulator::RecordLocked(const ServerConnection& connection, bool greeting,
                                   std::vector<std::uint8_t> bytes) {
    if (options_.logRequests && options_.requestLog) {
        std::string line = greeting ? "greeting" : "request";
        line += " connection=" + std::to_string(connection.Id()) +
                " session=" + std::to_string(connection.session);
        // Type and subType are read from header bytes 12 to 15, least significant byte first;
        // shorter requests log only their length and bytes.
        if (!greeting && bytes.size() >= PacketHeader::kSize) {
            line += " type=" + std::to_string(bytes[12] | (bytes[13] << 8)) +
                    " subType=" + std::to_string(bytes[14] | (bytes[15] << 8));
        }
        line += " bytes=" + std::to_string(bytes.size()) + ": " + Hex(bytes);
        options_.requestLog(line);
    }
    // Logging and recording are separate: a request may be logged without being kept.
    if (!options_.recordRequests) {
        return;
    }
    receivedBytes_ += bytes.size();
    received_.push_back(
        ReceivedRequest{connection.Id(), connection.session, greeting, std::move(bytes)});
    while (!received_.empty() &&
           (receivedBytes_ > kMaxRecordedBytes || received_.size() > kMaxRecordedRequests)) {
        receivedBytes_ -= received_.front().bytes.size();
        received_.pop_front();
    }
}

void BrokerSimulator::HandleGreetingLocked(ServerConnection& connection, std::int32_t greeting,
                                           Clock::time_point now) {
    ++counters_.greetingsReceived;
    // Any greeting other than -1 is the client ID of an existing session that wants a notification
    // connection.
    if (greeting != -1) {
        MonitorSession* session = sessions_.Find(greeting);
        // A greeting for an unknown or ending session is closed without an answer.
        if (session == nullptr || session->ending) {
            CloseConnectionLocked(connection.Id());
            return;
        }
        connection.role = ServerConnection::Role::kNotification;
        connection.session = greeting;
        session->notificationConnections.push_back(connection.Id());
        return;
    }
    connection.role = ServerConnection::Role::kMain;
    // Faults listed here stop the logon; every other fault, kWrongVersion included, goes on to log
    // on.
    switch (faults_.logon) {
        case LogonFault::kCloseAfterGreeting:
            CloseConnectionLocked(connection.Id());
            return;
        case LogonFault::kHang:
            connection.hung = true;
            connection.DiscardInput();
            return;
        case LogonFault::kDeny:
            EnqueueReplyLocked(connection, encoder_->Bare(protocol::kLogonDenied), now);
            return;
        case LogonFault::kRefuse:
            EnqueueReplyLocked(connection, encoder_->Bare(protocol::kThreadFailed), now);
            return;
        default:
            break;
    }
    std::int32_t clientId = world_->Ids().Allocate();
    // Allocate gives a negative ID when none is free; only then may one simulated client be
    // removed to free one.
    if (clientId < 0 && world_->Clients().MakeRoom(world_->NowMicros())) {
        // A broker at its largest still lets a monitor in: a simulated client gives way.
        clientId = world_->Ids().Allocate();
    }
    if (clientId < 0) {
        EnqueueReplyLocked(connection, encoder_->Bare(protocol::kThreadFailed), now);
        return;
    }
    MonitorSession session;
    session.clientId = clientId;
    session.mainConnection = connection.Id();
    session.address = connection.PeerAddress();
    session.connectedMicros = world_->NowMicros();
    // Serials keep rising across sessions and give SessionRecords its order.
    session.serial = ++lastSessionSerial_;
    session.localAddress = connection.localAddress;
    sessions_.Add(std::move(session));
    connection.session = clientId;
    // Any logon fault other than kNone and kWrongVersion that reaches this point welcomes with a
    // null version.
    const std::u16string* version = nullptr;
    if (faults_.logon == LogonFault::kNone) {
        version = &versionText_;
    } else if (faults_.logon == LogonFault::kWrongVersion) {
        version = &wrongVersionText_;
    }
    EnqueueReplyLocked(connection, encoder_->Welcome(clientId, version), now);
}

void BrokerSimulator::HandleRequestLocked(ServerConnection& connection, Packet& request,
                                          Clock::time_point now) {
    if (connection.role != ServerConnection::Role::kMain || faults_.hangRequests) {
        // The notification connection carries nothing from the monitor; it is not answered.
        return;
    }
    // A dispatcher is made per request over the world, the sessions and the current encoder.
    RequestDispatcher dispatcher(*world_, sessions_, *encoder_);
    RequestDispatcher::Outcome outcome = dispatcher.Handle(request);
    // A request with no reply is a protocol error and ends the connection.
    if (!outcome.reply) {
        ++counters_.protocolErrors;
        CloseConnectionLocked(connection.Id());
        return;
    }
    ++counters_.requestsServed;
    EnqueueReplyLocked(connection, std::move(*outcome.reply), now);
    // The reply is queued before the session ends, so it goes out ahead of the close.
    if (outcome.endSession != 0) {
        EndSessionLocked(outcome.endSession, now);
    }
}

void BrokerSimulator::EnqueueReplyLocked(ServerConnection& connection, ReplyEncoder::Bytes bytes,
                                         Clock::time_point now) {
    if (faults_.replyFrames != FrameFault::kNone) {
        // Frame faults spoil the encoded reply, and the spoiled bytes are what is counted and
        // sent.
        bytes = ReplyEncoder::Spoil(faults_.replyFrames, bytes);
    }
    sessions_.CountWritten(connection.session, bytes.size());
    const auto due = now + std::chrono::milliseconds(replyLatencyMs_);
    // Replies are not droppable, and their due time carries the reply latency.
    connection.Enqueue(std::make_shared<const ReplyEncoder::Bytes>(std::move(bytes)), false, due,
                       options_.notificationQueueLimit);
    FlushLocked(connection, now);
}

void BrokerSimulator::BroadcastLocked(const std::vector<DebugMessage>& messages,
                                      Clock::time_point now) {
    // Numbers are used up even when nobody listens: with 10 messages numbered before, a batch of 3
    // gets 11, 12 and 13, and the first text begins "#11 ".
    counters_.debugMessagesGenerated += messages.size();
    // Every message gets its number, whether or not anyone listens.
    const std::uint64_t firstNumber = lastMessageNumber_ + 1;
    if (options_.numberMessages) {
        lastMessageNumber_ += messages.size();
    }
    std::vector<ServerConnection*> targets;
    for (const MonitorSession& session : sessions_.All()) {
        // An ending session already has its session-ended notice queued, so it gets no more
        // messages.
        if (session.ending) {
            continue;
        }
        for (const std::uint64_t id : session.notificationConnections) {
            if (const auto it = connections_.find(id); it != connections_.end()) {
                targets.push_back(it->second.get());
            }
        }
    }
    if (targets.empty()) {
        return;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const DebugMessage& message = messages[i];
        std::uint64_t number = 0;
        ReplyEncoder::Bytes bytes;
        if (options_.numberMessages) {
            number = firstNumber + i;
            DebugMessage numbered = message;
            numbered.text = u"#" + FromUtf8(std::to_string(number)) + u" " + message.text;
            bytes = encoder_->Notification(numbered);
        } else {
            bytes = encoder_->Notification(message);
        }
        if (faults_.notificationFrames != FrameFault::kNone) {
            bytes = ReplyEncoder::Spoil(faults_.notificationFrames, bytes);
        }
        // Each message is encoded once and shared by every target.
        const auto shared = std::make_shared<const ReplyEncoder::Bytes>(std::move(bytes));
        for (ServerConnection* target : targets) {
            sessions_.CountWritten(target->session, shared->size());
            // Enqueue returns how many old droppable messages it dropped to stay within the queue
            // limit.
            counters_.debugMessagesDropped += target->Enqueue(
                shared, true, now, options_.notificationQueueLimit, number, message.level);
        }
    }
    // Each target is flushed once after the whole batch is queued.
    for (ServerConnection* target : targets) {
        FlushLocked(*target, now);
    }
}

// Marks the session ending, replaces each notification connection's pending debug messages with a
// session-ended notice, and sets every connection to close once flushed or after the grace period.
// The main connection waits until its notification connections have gone.
bool BrokerSimulator::EndSessionLocked(std::int32_t clientId, Clock::time_point now) {
    MonitorSession* session = sessions_.Find(clientId);
    if (session == nullptr || session->ending) {
        return false;
    }
    session->ending = true;
    const ReplyEncoder::Bytes ended = encoder_->Bare(protocol::kSessionEnded, 0, clientId);
    const auto shared = std::make_shared<const ReplyEncoder::Bytes>(
        faults_.notificationFrames == FrameFault::kNone
            ? ended
            : ReplyEncoder::Spoil(faults_.notificationFrames, ended));
    // A copy, since flushing can close connections and change the session's list.
    const std::vector<std::uint64_t> notifications = session->notificationConnections;
    for (const std::uint64_t id : notifications) {
        const auto it = connections_.find(id);
        if (it == connections_.end()) {
            continue;
        }
        ServerConnection& connection = *it->second;
        // Pending debug messages would only hold back the notice that matters now.
        connection.DropQueuedDroppable();
        sessions_.CountWritten(clientId, shared->size());
        connection.Enqueue(shared, false, now, options_.notificationQueueLimit);
        connection.closeAfterFlush = true;
        connection.closeDeadline = now + kCloseGrace;
    }
    if (const auto it = connections_.find(session->mainConnection); it != connections_.end()) {
        it->second->closeAfterFlush = true;
        it->second->waitForNotifications = !session->notificationConnections.empty();
        it->second->closeDeadline = now + kCloseGrace;
    }
    for (const std::uint64_t id : notifications) {
        if (const auto it = connections_.find(id); it != connections_.end()) {
            FlushLocked(*it->second, now);
        }
    }
    // Flushing may already have closed the main connection and removed the session, so it is
    // looked up again instead of using the old pointer.
    if (const MonitorSession* still = sessions_.Find(clientId); still != nullptr) {
        if (const auto it = connections_.find(still->mainConnection); it != connections_.end()) {
            FlushLocked(*it->second, now);
        }
    }
    return true;
}

bool BrokerSimulator::DropNotificationsLocked(std::int32_t clientId) {
    MonitorSession* session = sessions_.Find(clientId);
    if (session == nullptr) {
        return false;
    }
    // A copy, since each close removes its ID from the session's list.
    const std::vector<std::uint64_t> notifications = session->notificationConnections;
    for (const std::uint64_t id : notifications) {
        CloseConnectionLocked(id);
    }
    return !notifications.empty();
}

void BrokerSimulator::CloseConnectionLocked(std::uint64_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    // The entry is erased before anything else, so nested closes below no longer find this
    // connection.
    std::unique_ptr<ServerConnection> connection = std::move(it->second);
    connections_.erase(it);
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, connection->Fd(), nullptr);
    MonitorSession* session = sessions_.Find(connection->session);
    if (session == nullptr) {
        return;
    }
    if (connection->role == ServerConnection::Role::kNotification) {
        // The closing connection's counts move into the session, so its record keeps them after
        // the connection is gone.
        session->sent.Merge(connection->Sent());
        session->dropped += connection->DroppedCount();
        auto& list = session->notificationConnections;
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        if (session->ending && list.empty()) {
            // The main connection was waiting for the notice to go out first.
            if (const auto main = connections_.find(session->mainConnection);
                main != connections_.end()) {
                main->second->waitForNotifications = false;
                FlushLocked(*main->second, Clock::now());
            }
        }
        return;
    }
    // Only the session's current main connection ends it; its notification connections close first
    // so their counts reach the record, then the record joins the ended list, whose oldest entry
    // goes beyond kMaxEndedRecords, and the client ID is freed.
    if (connection->role == ServerConnection::Role::kMain && session->mainConnection == id) {
        // The session ends with its main connection; its notification connections go first,
        // so that the session's record holds what they sent.
        const std::int32_t clientId = session->clientId;
        const std::vector<std::uint64_t> notifications = session->notificationConnections;
        for (const std::uint64_t other : notifications) {
            CloseConnectionLocked(other);
        }
        if (const MonitorSession* ended = sessions_.Find(clientId); ended != nullptr) {
            ended_.push_back(RecordOfLocked(*ended, false));
            if (ended_.size() > kMaxEndedRecords) {
                ended_.pop_front();
            }
        }
        sessions_.Remove(clientId);
        world_->Ids().Release(clientId);
    }
}

// A session's totals are its own counts plus those of its notification connections still open.
SessionRecord BrokerSimulator::RecordOfLocked(const MonitorSession& session, bool open) const {
    SessionRecord record;
    record.serial = session.serial;
    record.clientId = session.clientId;
    record.localAddress = session.localAddress;
    record.open = open;
    record.sent = session.sent;
    record.dropped = session.dropped;
    for (const std::uint64_t id : session.notificationConnections) {
        if (const auto it = connections_.find(id); it != connections_.end()) {
            record.sent.Merge(it->second->Sent());
            record.dropped += it->second->DroppedCount();
        }
    }
    return record;
}

std::vector<SessionRecord> BrokerSimulator::SessionRecords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SessionRecord> records(ended_.begin(), ended_.end());
    for (const MonitorSession& session : sessions_.All()) {
        records.push_back(RecordOfLocked(session, true));
    }
    // Ended and open sessions come back together in the order they began.
    std::sort(records.begin(), records.end(),
              [](const SessionRecord& a, const SessionRecord& b) { return a.serial < b.serial; });
    return records;
}

void BrokerSimulator::FlushLocked(ServerConnection& connection, Clock::time_point now) {
    const auto status = connection.Flush(now);
    if (status == ServerConnection::FlushStatus::kFailed) {
        CloseConnectionLocked(connection.Id());
        return;
    }
    // A connection set to close goes once its output is empty, unless a main connection still
    // waits for its notification connections.
    if (connection.closeAfterFlush && !connection.HasOutput() && !connection.waitForNotifications) {
        CloseConnectionLocked(connection.Id());
        return;
    }
    if (connection.readPaused &&
        connection.QueuedFixedBytes() <= options_.replyBackpressureLimit / 2) {
        connection.readPaused = false;
        // Requests that waited in the buffer are served now.
        const std::uint64_t id = connection.Id();
        // Resuming can enqueue replies and flush again, and can also close the connection.
        ProcessInputLocked(connection, now);
        if (connections_.find(id) == connections_.end()) {
            return;
        }
    }
    UpdateInterestLocked(connection);
}

// Asks for writability only while output waits, and for reading only while neither paused nor
// closed by the peer; with level triggered epoll a constant write interest would wake the loop
// without end.
void BrokerSimulator::UpdateInterestLocked(ServerConnection& connection) {
    std::uint32_t wanted = 0;
    if (!connection.readPaused && !connection.peerClosed) {
        wanted |= EPOLLIN | EPOLLRDHUP;
    }
    if (connection.HasOutput()) {
        wanted |= EPOLLOUT;
    }
    if (wanted == connection.registeredEvents) {
        return;
    }
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = SimulatorLoop::Tag(loopKey_, connection.Id());
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, connection.Fd(), &event);
    connection.registeredEvents = wanted;
}

// Messages produced by the step go out before the session timers run.
void BrokerSimulator::AdvanceWorldToLocked(std::int64_t worldMicros, Clock::time_point now) {
    scratch_.clear();
    world_->AdvanceTo(worldMicros, scratch_);
    if (!scratch_.empty()) {
        BroadcastLocked(scratch_, now);
    }
    RunWorldTimersLocked(now);
}

// Each timer is measured in world time since the session connected and is off when negative. Under
// the manual clock they fire only when the world is advanced.
void BrokerSimulator::RunWorldTimersLocked(Clock::time_point now) {
    if (faults_.endSessionAfterMs < 0 && faults_.dropNotificationsAfterMs < 0) {
        return;
    }
    const std::int64_t worldNow = world_->NowMicros();
    std::vector<std::int32_t> toEnd;
    std::vector<std::int32_t> toDrop;
    for (MonitorSession& session : sessions_.All()) {
        const std::int64_t age = worldNow - session.connectedMicros;
        // With endSessionAfterMs at 1500 a session ends once its age reaches 1,500,000 world
        // microseconds; the ending flag keeps it from firing twice.
        if (faults_.endSessionAfterMs >= 0 && !session.ending &&
            age >= faults_.endSessionAfterMs * 1000) {
            toEnd.push_back(session.clientId);
        }
        if (faults_.dropNotificationsAfterMs >= 0 && !session.notificationsDropped &&
            !session.notificationConnections.empty() &&
            age >= faults_.dropNotificationsAfterMs * 1000) {
            // The flag makes the drop happen once per session, even if the monitor opens new
            // notification connections.
            session.notificationsDropped = true;
            toDrop.push_back(session.clientId);
        }
    }
    // The sessions are collected first and changed afterwards, because closing connections changes
    // the sessions being walked; drops happen before ends.
    for (const std::int32_t id : toDrop) {
        DropNotificationsLocked(id);
    }
    for (const std::int32_t id : toEnd) {
        EndSessionLocked(id, now);
    }
}

void BrokerSimulator::RunTimersLocked(Clock::time_point now) {
    // A failed relisten is tried again 100 ms later.
    if (relistenAt_ && now >= *relistenAt_) {
        if (OpenListenerLocked()) {
            relistenAt_.reset();
        } else {
            relistenAt_ = now + kRelistenRetry;
        }
    }
    // Stalls are checked at most every 250 ms.
    const bool checkStalls = now - lastStallCheck_ >= std::chrono::milliseconds(250);
    if (checkStalls) {
        lastStallCheck_ = now;
    }
    // A timeout below 1 ms counts as 1 ms.
    const std::chrono::milliseconds stallTimeout(std::max(options_.stallTimeoutMs, 1));
    std::vector<std::uint64_t> toClose;
    std::vector<std::uint64_t> toFlush;
    for (const auto& entry : connections_) {
        const ServerConnection& connection = *entry.second;
        // A passed close deadline closes the connection even with output still queued.
        if (connection.closeAfterFlush && now >= connection.closeDeadline) {
            toClose.push_back(entry.first);
        } else if (checkStalls && connection.Stalled(now, stallTimeout)) {
            ++counters_.stalledConnections;
            toClose.push_back(entry.first);
        } else if (connection.HasOutput()) {
            toFlush.push_back(entry.first);
        }
    }
    // Connections are closed after the walk, because closing changes connections_ and can close
    // other connections too.
    for (const std::uint64_t id : toClose) {
        CloseConnectionLocked(id);
    }
    for (const std::uint64_t id : toFlush) {
        // An earlier flush or close may have removed this connection, so it is looked up again.
        if (const auto it = connections_.find(id); it != connections_.end()) {
            FlushLocked(*it->second, now);
        }
    }
}

}  // namespace farweave
