/*
 * Runs one broker target as a non-blocking state machine on the target loop's thread, while HTTP
 * threads read its published snapshots under mutex_. The loop's On* calls move phase_ through
 * kResolving, kConnecting, kLoggingOn and kRefreshing and back to kIdle. An attempt ends in
 * FinishRefresh, Fail or EndedByBroker, which arm the next timer and Publish a new snapshot. Bytes
 * leave through Queue and Flush from each Link's out buffer, and arrive through Read, which feeds
 * a PacketAssembler and passes whole packets to OnMainPacket or OnNotification. A Link's epoch
 * tells a caller whether a handler closed that link while it was still in use.
 */
#include "exporter/TargetSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "exporter/TargetLoop.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/DebugMessagePage.h"
#include "pages/PageCounts.h"
#include "session/LogonExchange.h"
#include "transport/MessageTypes.h"
#include "transport/TcpClient.h"
#include "values/DateTime.h"

namespace farweave {

namespace {

// What one readiness event may take from a socket before others get their turn.
constexpr std::size_t kReadPerEvent = 256 * 1024;

// Writes value least significant byte first, whatever the host's byte order: 0x01020304 becomes
// the bytes 04 03 02 01.
void PutInt32(std::uint8_t (&bytes)[4], std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

}  // namespace

// lastUsed_ starts at construction, so a target no scrape has asked for yet still has a use time.
TargetSession::TargetSession(Settings settings, TargetLoop& loop)
    : settings_(std::move(settings)),
      name_(settings_.target.Text()),
      loop_(loop),
      id_(loop.NewSessionId()),
      lastUsed_(Clock::now().time_since_epoch().count()) {
    // The first snapshot keeps sequence 0, which FreshSnapshot reads as "no attempt has finished".
    // It carries only the name and its metric text, so Snapshot never returns null.
    auto first = std::make_shared<TargetSnapshot>();
    first->target = name_;
    first->perClient = settings_.perClient;
    first->text = TargetMetrics::SnapshotText(*first);
    snapshot_ = std::move(first);
}

TargetSession::~TargetSession() {
    // The loop let go of the session long ago (OnRemoved): only a descriptor is left to close.
    for (const Link* link : {&main_, &notification_}) {
        if (link->fd >= 0) {
            ::close(link->fd);
        }
    }
}

// When the settings leave the reply limit unset, TcpClient's default applies. The same limit
// bounds each awaited reply and widens FreshSnapshot's staleness margin.
std::chrono::milliseconds TargetSession::ReplyTimeout() const {
    return settings_.replyTimeout.value_or(TcpClient::kDefaultReplyTimeLimit);
}

// Only the shared pointer is copied under the lock. Publish never changes a snapshot once it is
// stored, so the caller reads it without the lock.
std::shared_ptr<const TargetSnapshot> TargetSession::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

TargetMetrics::DebugCounts TargetSession::DebugCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return debugCounts_;
}

// lastUsed_ holds the clock's tick count in an atomic, so scrapes store it without mutex_ and
// readers rebuild the time point from it.
TargetSession::Clock::time_point TargetSession::LastUsed() const {
    return Clock::time_point(Clock::duration(lastUsed_.load()));
}

// The constructor's placeholder (sequence 0) is never fresh. Any other snapshot is fresh for one
// refresh interval: with 15 s, one taken at t=100 s is fresh until just before t=115 s.
bool TargetSession::IsFresh(const TargetSnapshot& snapshot, Clock::time_point now) const {
    return snapshot.sequence > 0 && now - snapshot.takenAt < settings_.refreshInterval;
}

// stopped_ is set first so a scrape blocked in FreshSnapshot wakes and returns at once. The
// connections are left to the loop thread.
void TargetSession::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    published_.notify_all();
    loop_.Remove(id_);
}

std::shared_ptr<const TargetSnapshot> TargetSession::FreshSnapshot(Clock::time_point deadline,
                                                                   bool& fresh) {
    const Clock::time_point now = Clock::now();
    // Stamped before the lock, so every scrape counts as a use, whatever it gets back.
    lastUsed_ = now.time_since_epoch().count();
    std::unique_lock<std::mutex> lock(mutex_);
    // Sequence 0: no attempt has finished yet.
    if (snapshot_->sequence == 0 && !stopped_) {
        // A first try that a scrape already waited out in vain is news enough for the rest.
        if (!firstTryOverdue_) {
            // Returns once a snapshot is published, Stop or OnRemoved sets stopped_, or deadline
            // passes.
            published_.wait_until(lock, deadline,
                                  [&] { return snapshot_->sequence > 0 || stopped_; });
            // Set when the wait ran out, so later scrapes return the placeholder at once instead
            // of each waiting out its own deadline. Sequence only grows, so once it passes 0 this
            // branch is never taken again.
            firstTryOverdue_ = snapshot_->sequence == 0;
        }
        fresh = snapshot_->sequence > 0;
        return snapshot_;
    }
    const bool loggedOn = snapshot_->state == SessionState::LoggedOn;
    // A target that is not logged on counts as fresh, since its state is the news. A logged-on one
    // gets the interval plus the reply limit, so a refresh started at the interval's end has time
    // to answer. With 15 s and 5 s, data 18 s old is fresh and data 21 s old is not.
    fresh = !loggedOn || now - snapshot_->takenAt < settings_.refreshInterval + ReplyTimeout();
    // A refresh is asked for only when the data aged past the interval, no attempt runs and the
    // session is not stopped. busy_ keeps scrapes from poking during an attempt, and OnPoke takes
    // any number of asks as one.
    if (loggedOn && !IsFresh(*snapshot_, now) && !busy_ && !stopped_) {
        refreshAsked_ = true;
        // Unlocked before Poke, so the loop call never runs under mutex_.
        lock.unlock();
        loop_.Poke(id_);
    }
    return snapshot_;
}

void TargetSession::OnAdded(Clock::time_point now) {
    BeginAttempt(now);
}

// removed_ makes BeginAttempt refuse any later start. Both links close and any cycle is dropped
// before waiting scrapes are woken, as in Stop.
void TargetSession::OnRemoved() {
    removed_ = true;
    Close(main_);
    Close(notification_);
    cycle_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    published_.notify_all();
}

void TargetSession::OnPoke(Clock::time_point now) {
    bool asked = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read and cleared in one step, so one poke answers every ask made before it.
        asked = std::exchange(refreshAsked_, false);
    }
    // A refresh starts only when idle on a logged-on session; any other ask is dropped.
    if (asked && phase_ == Phase::kIdle && sessionUp_) {
        BeginAttempt(now);
    }
}

// One timer serves both phases: nextAt_ when idle, deadline_ while waiting on the broker or the
// resolver. A timer that fires before its time is armed again for the time still wanted.
void TargetSession::OnTimer(Clock::time_point now) {
    if (phase_ == Phase::kIdle) {
        if (now >= nextAt_) {
            BeginAttempt(now);
        } else {
            loop_.SetTimer(id_, nextAt_);
        }
        return;
    }
    if (now < deadline_) {
        loop_.SetTimer(id_, deadline_);
        return;
    }
    // The broker did not answer in time: whatever stood in the stream is out of step now.
    if (phase_ == Phase::kRefreshing && !freshConnection_) {
        MainLost(now);
    } else {
        Fail(SessionState::NoConnection, now, now);
        Backoff(now);
    }
}

// busy_ rises under the lock so FreshSnapshot stops poking while this attempt runs; Publish lowers
// it once the session is idle again. A logged-on main connection is reused; anything else
// reconnects from scratch.
void TargetSession::BeginAttempt(Clock::time_point now) {
    if (removed_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = true;
    }
    if (sessionUp_ && main_.fd >= 0) {
        freshConnection_ = false;
        StartRefresh(now);
    } else {
        Connect(now);
    }
}

void TargetSession::Wait(Phase phase, Clock::time_point now) {
    phase_ = phase;
    // Every wait on the broker or the resolver gets one reply limit from now.
    deadline_ = now + ReplyTimeout();
    loop_.SetTimer(id_, deadline_);
}

void TargetSession::Connect(Clock::time_point now) {
    // Marks that this attempt built its own connection, so a failure during it is not retried at
    // once by MainLost or OnTimer.
    freshConnection_ = true;
    sessionUp_ = false;
    // Both links close first: the notification connection belongs to one logon.
    Close(main_);
    Close(notification_);
    // The address is looked up once. A dotted IPv4 host is used as it is; any other name goes to
    // the loop's resolver, and the attempt resumes in OnResolved.
    if (!address_) {
        in_addr dotted{};
        if (::inet_pton(AF_INET, settings_.target.host.c_str(), &dotted) == 1) {
            address_ = dotted.s_addr;
        } else {
            Wait(Phase::kResolving, now);
            loop_.Resolve(id_, settings_.target.host);
            return;
        }
    }
    if (!Open(main_, kMain)) {
        Fail(SessionState::NoConnection, now, now);
        Backoff(now);
        return;
    }
    Wait(Phase::kConnecting, now);
}

void TargetSession::OnResolved(std::optional<std::uint32_t> address, Clock::time_point now) {
    // An answer that comes after a timeout already failed the attempt is ignored.
    if (phase_ != Phase::kResolving) {
        return;
    }
    if (!address) {
        Fail(SessionState::NoConnection, now, now);
        Backoff(now);
        return;
    }
    // Cached, so the second Connect skips the lookup.
    address_ = address;
    Connect(now);
}

// Starts a non-blocking connect: true means only that it is under way, with EPOLLOUT watched until
// Connected sees the outcome. Any failure leaves the link closed.
bool TargetSession::Open(Link& link, Tag tag) {
    Close(link);
    link.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (link.fd < 0) {
        return false;
    }
    const int noDelay = settings_.noDelay ? 1 : 0;
    ::setsockopt(link.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(settings_.target.port));
    peer.sin_addr.s_addr = address_.value_or(INADDR_NONE);
    if (::connect(link.fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
        errno != EINPROGRESS) {
        Close(link);
        return false;
    }
    link.connecting = true;
    link.watchingOut = true;
    // The tag comes back with each event, so OnEvent knows which link it belongs to.
    if (!loop_.Watch(link.fd, EPOLLIN | EPOLLOUT | EPOLLRDHUP, id_, tag)) {
        Close(link);
        return false;
    }
    return true;
}

// Half-read packets and unsent bytes are dropped with the old stream. The epoch moves only when a
// descriptor really closes, telling Read and its callers that the link they held is gone.
void TargetSession::Close(Link& link) {
    if (link.fd >= 0) {
        loop_.Unwatch(link.fd);
        ::close(link.fd);
        link.fd = -1;
        ++link.epoch;
    }
    link.connecting = false;
    link.watchingOut = false;
    link.in = PacketAssembler();
    link.out.clear();
    link.sent = 0;
}

// Bytes only join the out buffer; nothing reaches the socket until Flush.
void TargetSession::Queue(Link& link, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    link.out.insert(link.out.end(), data, data + size);
}

// Copies the pieces in order, trimming the last one to TotalLength: a 100-byte piece with 60 bytes
// remaining adds 60. A null piece ends the copy early.
void TargetSession::QueuePacket(Link& link, Packet& packet) {
    std::uint64_t remaining = packet.TotalLength();
    for (std::uint32_t i = 0; remaining > 0; ++i) {
        auto [piece, size] = packet.Piece(i);
        if (piece == nullptr) {
            return;
        }
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining));
        Queue(link, piece, length);
        remaining -= length;
    }
}

// Sends as much of out as the socket takes, keeping progress in sent. While connecting, nothing
// goes out and the bytes wait for Connected. False means the link is closed or a send failed.
bool TargetSession::Flush(Link& link, Tag tag) {
    if (link.fd < 0) {
        return false;
    }
    if (link.connecting) {
        return true;
    }
    while (link.sent < link.out.size()) {
        const ssize_t sent =
            ::send(link.fd, link.out.data() + link.sent, link.out.size() - link.sent, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        link.sent += static_cast<std::size_t>(sent);
    }
    // Cleared only once wholly sent, so sent always stays an offset into out.
    if (link.sent == link.out.size()) {
        link.out.clear();
        link.sent = 0;
    }
    // EPOLLOUT is watched only while bytes remain, so an empty buffer stops write wake-ups.
    const bool wantOut = !link.out.empty();
    if (wantOut != link.watchingOut) {
        link.watchingOut = wantOut;
        loop_.Rewatch(link.fd, EPOLLIN | EPOLLRDHUP | (wantOut ? EPOLLOUT : 0u), id_, tag);
    }
    return true;
}

bool TargetSession::Connected(Link& link, Tag tag) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR reports a connect that failed; getpeername then tells a finished connect from one
    // still under way.
    if (::getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return false;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(link.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        // Still under way: a readiness left over from an earlier socket of this link.
        return errno == ENOTCONN;
    }
    // Connected: the bytes queued meanwhile, such as a greeting, go out now.
    link.connecting = false;
    return Flush(link, tag);
}

// Takes at most kReadPerEvent per call, so one busy link cannot starve the others: four full 64
// KiB reads reach the limit. fd and epoch are copied first because a handler may close the link.
// The loop then stops instead of reading a descriptor number that may already belong to another
// socket.
bool TargetSession::Read(Link& link, Tag tag, Clock::time_point now) {
    std::uint8_t buffer[65536];
    std::size_t taken = 0;
    const int fd = link.fd;
    const std::uint64_t epoch = link.epoch;
    while (link.epoch == epoch && taken < kReadPerEvent) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        taken += static_cast<std::size_t>(got);
        std::size_t at = 0;
        // One recv may hold the tail of one packet and several more. Feed consumes what it needs
        // and reports it in used, and the loop goes on from there.
        while (at < static_cast<std::size_t>(got)) {
            std::size_t used = 0;
            const PacketAssembler::Status status =
                link.in.Feed(buffer + at, static_cast<std::size_t>(got) - at, used);
            at += used;
            if (status == PacketAssembler::Status::kSpoilt) {
                return false;
            }
            if (status == PacketAssembler::Status::kNeedMore) {
                break;
            }
            // Handled in place; a handler that closes the link uses the packet no more.
            if (tag == kMain) {
                OnMainPacket(link.in.Current(), now);
            } else {
                OnNotification(link.in.Current(), now);
            }
            if (link.epoch != epoch) {
                // The packet ended this connection (a session end, a refused logon).
                return true;
            }
            // The assembler moves on only after the handler is done with Current.
            link.in.Next();
        }
    }
    return true;
}

void TargetSession::OnEvent(int tag, std::uint32_t events, Clock::time_point now) {
    // Events for a link that is already closed are dropped.
    Link& link = tag == kMain ? main_ : notification_;
    if (link.fd < 0) {
        return;
    }
    const auto lost = [&] {
        if (tag == kMain) {
            MainLost(now);
        } else {
            NotificationLost(now);
        }
    };
    if (link.connecting) {
        // While a connect is under way, only writability or an error signal its outcome.
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) {
            return;
        }
        if (!Connected(link, static_cast<Tag>(tag))) {
            lost();
            return;
        }
        // Connected left connecting set: the event came from an earlier socket, so wait for the
        // next one.
        if (link.connecting) {
            return;
        }
        // The main link opens with a four-byte greeting and waits for the logon reply under a new
        // deadline. The timer armed for the connect fires earlier, and OnTimer re-arms it for this
        // deadline. The notification link's greeting was queued by OnLogon before its connect
        // finished.
        if (tag == kMain) {
            std::uint8_t greeting[4];
            PutInt32(greeting, LogonExchange::kGreeting);
            Queue(link, greeting, sizeof greeting);
            phase_ = Phase::kLoggingOn;
            deadline_ = now + ReplyTimeout();
        }
        if (!Flush(link, static_cast<Tag>(tag))) {
            lost();
        }
        return;
    }
    if ((events & EPOLLOUT) != 0 && !Flush(link, static_cast<Tag>(tag))) {
        lost();
        return;
    }
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0) {
        // Compared afterwards, so a loss a handler already dealt with by closing the link is not
        // reported a second time.
        const std::uint64_t epoch = link.epoch;
        if (!Read(link, static_cast<Tag>(tag), now) && link.epoch == epoch) {
            lost();
        }
    }
}

void TargetSession::OnMainPacket(Packet& packet, Clock::time_point now) {
    // Logon replies count only in kLoggingOn, and replies only in kRefreshing while requests await
    // them; anything else is ignored.
    switch (phase_) {
        case Phase::kLoggingOn:
            if (LogonExchange::EndsLogon(packet.MessageType())) {
                OnLogon(packet, now);
            }
            return;
        case Phase::kRefreshing:
            // Replies come in request order: the oldest awaited size leaves bytesInFlight_, and
            // the cycle takes the reply. The deadline then restarts from this reply, and SendMore
            // either refills the pipeline or finishes.
            if (cycle_->AwaitingReplies() > 0) {
                bytesInFlight_ -= awaitedBytes_.front();
                awaitedBytes_.pop_front();
                cycle_->OnReply(packet);
                deadline_ = now + ReplyTimeout();
                SendMore(now);
            }
            return;
        default:
            // Nothing was asked: whatever this is, it answers no request of ours.
            return;
    }
}

// The broker version is kept whenever a client id came back, even if the logon was not accepted. A
// refused logon or a mismatched version waits a full interval before the next try.
void TargetSession::OnLogon(Packet& reply, Clock::time_point now) {
    const WideString host = WideString::FromUtf8(settings_.target.host);
    LogonExchange::Result result = LogonExchange::Judge(reply, host, host);
    if (result.clientId) {
        brokerVersion_ = result.brokerVersion.ToUtf8Lenient();
    }
    switch (result.outcome) {
        case LogonExchange::Outcome::Accepted:
            clientId_ = *result.clientId;
            sessionUp_ = true;
            // An accepted logon resets the backoff, so the next loss starts again at kFirstRetry.
            retryDelay_ = std::chrono::milliseconds(0);
            // If the notification connection cannot open, the session runs without it: no debug
            // counts and no early notice of an ended session.
            if (Open(notification_, kNotification)) {
                std::uint8_t greeting[4];
                PutInt32(greeting, clientId_);
                Queue(notification_, greeting, sizeof greeting);
            }
            StartRefresh(now);
            return;
        case LogonExchange::Outcome::VersionFailed:
            Fail(SessionState::VersionMismatch, now, now + settings_.refreshInterval);
            return;
        case LogonExchange::Outcome::Error:
            Fail(SessionState::LogonRefused, now, now + settings_.refreshInterval);
            return;
    }
}

void TargetSession::StartRefresh(Clock::time_point now) {
    // Each refresh gets a new cycle and starts its in-flight account from zero.
    cycle_ = std::make_unique<TargetRefreshCycle>(clientId_);
    awaitedBytes_.clear();
    bytesInFlight_ = 0;
    refreshStart_ = now;
    Wait(Phase::kRefreshing, now);
    SendMore(now);
}

// Example: with depth 4, three replies awaited and the awaited bytes under the window, one more
// request goes out. When the cycle has nothing left to send and nothing awaited, the refresh is
// complete.
void TargetSession::SendMore(Clock::time_point now) {
    // A depth of 0 in the settings counts as 1, so a request can still go out.
    const std::size_t depth = std::max<std::size_t>(settings_.pipelineDepth, 1);
    bool queued = false;
    // Bounded as the blocking channel bounds them: by count, and by the bytes awaiting replies.
    while (cycle_->AwaitingReplies() < depth &&
           bytesInFlight_ < BrokerConnectionChannel::kWindowBytes) {
        Packet* request = cycle_->NextRequest();
        if (request == nullptr) {
            break;
        }
        const auto bytes = static_cast<std::size_t>(request->TotalLength());
        awaitedBytes_.push_back(bytes);
        bytesInFlight_ += bytes;
        QueuePacket(main_, *request);
        queued = true;
    }
    // Reached both when the cycle asks nothing at all and after its last reply.
    if (cycle_->AwaitingReplies() == 0) {
        FinishRefresh(now);
        return;
    }
    // Only newly queued bytes need a Flush; a send error counts as losing the main connection.
    if (queued && !Flush(main_, kMain)) {
        MainLost(now);
    }
}

void TargetSession::FinishRefresh(Clock::time_point now) {
    // RequestsSent is read before the cycle is released.
    TargetRefreshCycle::Records records = cycle_->Take();
    refreshRequests_ = cycle_->RequestsSent();
    cycle_.reset();
    refreshSeconds_ = std::chrono::duration<double>(now - refreshStart_).count();
    // A new shared object, so snapshots already handed out keep the figures they had.
    figures_ = std::make_shared<const BrokerFigures>(BrokerFigures::FromRecords(
        records.clients, records.periodic, records.async, settings_.perClient));
    // Wall-clock seconds, apart from the steady clock that times the refresh.
    figuresUnixSeconds_ = CurrentUtcMicros() / 1000000;
    ++refreshes_;
    state_ = SessionState::LoggedOn;
    GoIdle(now + settings_.refreshInterval);
    Publish(now);
}

void TargetSession::GoIdle(Clock::time_point next) {
    phase_ = Phase::kIdle;
    nextAt_ = next;
    loop_.SetTimer(id_, nextAt_);
}

// The refresh time and request count change only when a refresh was cut short, so otherwise the
// last values stay. Callers that back off move nextAt_ again right after.
void TargetSession::Fail(SessionState state, Clock::time_point now, Clock::time_point next) {
    if (phase_ == Phase::kRefreshing) {
        refreshSeconds_ = std::chrono::duration<double>(now - refreshStart_).count();
        refreshRequests_ = cycle_ ? cycle_->RequestsSent() : 0;
    }
    cycle_.reset();
    sessionUp_ = false;
    Close(main_);
    Close(notification_);
    ++refreshes_;
    ++failedRefreshes_;
    state_ = state;
    GoIdle(next);
    Publish(now);
}

void TargetSession::Backoff(Clock::time_point now) {
    // 1, 2, 4 ... seconds, never longer than kLongestRetry nor the interval, so a broker back
    // after a long outage is found soon.
    const std::chrono::milliseconds next = retryDelay_.count() == 0 ? kFirstRetry : retryDelay_ * 2;
    // With a 15 s interval the delays are 1, 2, 4, 8, then 15 s each time after; with a 3 s
    // interval they are 1, 2, 3, 3 s.
    retryDelay_ = std::min({next, kLongestRetry, settings_.refreshInterval});
    nextAt_ = now + retryDelay_;
    loop_.SetTimer(id_, nextAt_);
}

void TargetSession::MainLost(Clock::time_point now) {
    // A broker that ends the session says so on the notification connection before it closes
    // the main one: hear it out first.
    if (notification_.fd >= 0 && !notification_.connecting) {
        const std::uint64_t epoch = notification_.epoch;
        const std::uint64_t mainEpoch = main_.epoch;
        if (!Read(notification_, kNotification, now) && notification_.epoch == epoch) {
            Close(notification_);
        }
        // Reading the notification link ran EndedByBroker, which closed main_ and published: the
        // loss is handled already.
        if (main_.epoch != mainEpoch) {
            return;
        }
    }
    if (phase_ == Phase::kIdle) {
        // Lost between refreshes: the next attempt connects anew, soon.
        Close(main_);
        Close(notification_);
        sessionUp_ = false;
        CheckSoon(now);
        return;
    }
    // Read before Fail, whose GoIdle sets phase_ to kIdle.
    const bool reconnect = phase_ == Phase::kRefreshing && !freshConnection_;
    Fail(SessionState::NoConnection, now, now);
    if (reconnect) {
        // One new connection within the cycle that found the old one broken, as a cycle does.
        BeginAttempt(now);
    } else {
        Backoff(now);
    }
}

void TargetSession::NotificationLost(Clock::time_point now) {
    // Losing only this link never fails a refresh; the main link decides that.
    Close(notification_);
    if (phase_ == Phase::kIdle && sessionUp_) {
        // A broker that died closes this connection first, long before the next refresh
        // would notice: look at the main connection soon.
        CheckSoon(now);
    }
}

// Only ever moves the next attempt earlier. Example: after a check at t=10 s, losses at 10.2 s and
// 10.5 s give checks at 11 s and 12 s.
void TargetSession::CheckSoon(Clock::time_point now) {
    if (phase_ != Phase::kIdle) {
        return;
    }
    // At most one such check a second, however fast a broker drops the connections it accepts.
    const Clock::time_point at = std::max(now, lastLossCheck_ + kFirstRetry);
    lastLossCheck_ = at;
    if (at < nextAt_) {
        nextAt_ = at;
        loop_.SetTimer(id_, nextAt_);
    }
}

// Only a session end and debug messages matter here. debug_ belongs to the loop thread, and the
// whole array is copied into debugCounts_ under the lock for readers.
void TargetSession::OnNotification(Packet& packet, Clock::time_point now) {
    packet.BeginRead();
    switch (packet.MessageType()) {
        case protocol::kSessionEnded:
            EndedByBroker(now);
            return;
        case protocol::kDebugMessage: {
            const DebugMessagePage::Message message =
                DebugMessagePage::DecodeMessage(packet, DateTime::FromDayCount(0.0));
            if (message.complete) {
                ++debug_[PageCounts::LevelSlot(message.level)];
                std::lock_guard<std::mutex> lock(mutex_);
                debugCounts_ = debug_;
            }
            return;
        }
        default:
            return;
    }
}

// Unlike Fail, a failed refresh is counted only if an attempt was under way. retryDelay_ becomes
// the interval, so a later Backoff, capped by the interval, stays at the interval.
void TargetSession::EndedByBroker(Clock::time_point now) {
    const bool refreshing = phase_ != Phase::kIdle;
    cycle_.reset();
    sessionUp_ = false;
    Close(main_);
    Close(notification_);
    if (refreshing) {
        ++refreshes_;
        ++failedRefreshes_;
    }
    state_ = SessionState::EndedByBroker;
    // A session an administrator ended stays ended for a while: the next try comes with the
    // next refresh, not at once.
    retryDelay_ = settings_.refreshInterval;
    GoIdle(now + settings_.refreshInterval);
    Publish(now);
}

// Built, and its text rendered, outside the lock; only the sequence, the swap and busy_ are set
// under it. busy_ falls once the session is idle, and a BeginAttempt that follows raises it again.
void TargetSession::Publish(Clock::time_point now) {
    auto snapshot = std::make_shared<TargetSnapshot>();
    snapshot->target = name_;
    snapshot->takenAt = now;
    snapshot->state = state_;
    snapshot->up = state_ == SessionState::LoggedOn;
    snapshot->brokerVersion = brokerVersion_;
    snapshot->refreshes = refreshes_;
    snapshot->failedRefreshes = failedRefreshes_;
    snapshot->refreshSeconds = refreshSeconds_;
    snapshot->refreshRequests = refreshRequests_;
    snapshot->perClient = settings_.perClient;
    snapshot->figures = figures_;
    snapshot->figuresUnixSeconds = figuresUnixSeconds_;
    snapshot->text = TargetMetrics::SnapshotText(*snapshot);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot->sequence = ++sequence_;
        snapshot_ = std::move(snapshot);
        busy_ = phase_ != Phase::kIdle;
    }
    published_.notify_all();
}

}  // namespace farweave
