#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/MachineSettings.h"
#include "exporter/BrokerFigures.h"
#include "exporter/TargetMetrics.h"
#include "exporter/TargetName.h"
#include "exporter/TargetRefreshCycle.h"
#include "exporter/TargetSnapshot.h"
#include "transport/PacketAssembler.h"

namespace farweave {

class TargetLoop;

// One broker target without a page or a thread of its own: a state machine that the target
// loop drives over two non-blocking connections. The main connection connects, logs on with
// the version rule and runs a refresh cycle on every interval; the notification connection
// counts debug messages and hears the broker end the session. Each attempt ends in a snapshot
// published whole, which any number of HTTP threads read. A broker that cannot be reached is
// tried again after 1, 2, 4 ... seconds (at most 15 and the interval); a refused logon, a
// version that does not match and a session the broker ended are tried again one interval
// later.
class TargetSession {
  public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        TargetName target;
        std::chrono::milliseconds refreshInterval{15000};
        bool perClient = false;
        // Unset: the machine-wide reply time limit, as every front end has it.
        std::optional<std::chrono::milliseconds> replyTimeout;
        std::size_t pipelineDepth = MachineSettings::kDefaultPipelineDepth;
        bool noDelay = true;
    };

    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{15000};

    // The loop must outlive the session's use by the HTTP threads.
    TargetSession(Settings settings, TargetLoop& loop);
    ~TargetSession();
    TargetSession(const TargetSession&) = delete;
    TargetSession& operator=(const TargetSession&) = delete;

    std::uint64_t Id() const { return id_; }
    const std::string& Name() const { return name_; }

    // The snapshot published last; never null.
    std::shared_ptr<const TargetSnapshot> Snapshot() const;
    // The last snapshot, at once: a scrape never waits on the wire, whatever the broker does.
    // Only a target on its first try, with nothing known yet, is waited for until deadline, and
    // only by the first scrape that finds it so.
    // A logged-on target whose data has aged past the refresh interval while no refresh runs
    // is asked to refresh now, for the scrapes after this one. fresh is false when a
    // logged-on target's data is older than a refresh interval plus the reply time limit, so
    // the refresh that should have replaced it ended without an answer or hangs.
    std::shared_ptr<const TargetSnapshot> FreshSnapshot(Clock::time_point deadline, bool& fresh);
    TargetMetrics::DebugCounts DebugCounts() const;

    // When a scrape last asked for this target.
    Clock::time_point LastUsed() const;

    // Ends the session: its connections close on the loop, and a waiting scrape answers now.
    void Stop();

    // The loop thread's calls.
    void OnAdded(Clock::time_point now);
    void OnEvent(int tag, std::uint32_t events, Clock::time_point now);
    void OnTimer(Clock::time_point now);
    void OnPoke(Clock::time_point now);
    void OnResolved(std::optional<std::uint32_t> address, Clock::time_point now);
    void OnRemoved();

  private:
    enum class Phase { kIdle, kResolving, kConnecting, kLoggingOn, kRefreshing };
    enum Tag : int { kMain = 0, kNotification = 1 };

    struct Link {
        int fd = -1;
        bool connecting = false;
        bool watchingOut = false;
        PacketAssembler in;
        std::vector<std::uint8_t> out;
        std::size_t sent = 0;
        // Moves on with every close: a descriptor number comes back for the next socket.
        std::uint64_t epoch = 0;
    };

    bool IsFresh(const TargetSnapshot& snapshot, Clock::time_point now) const;

    void BeginAttempt(Clock::time_point now);
    void Connect(Clock::time_point now);
    bool Open(Link& link, Tag tag);
    void Close(Link& link);
    void Queue(Link& link, const void* bytes, std::size_t size);
    void QueuePacket(Link& link, Packet& packet);
    bool Flush(Link& link, Tag tag);
    // False when the link ended (closed by the peer, failed, spoilt) while reading.
    bool Read(Link& link, Tag tag, Clock::time_point now);
    bool Connected(Link& link, Tag tag);
    void OnMainPacket(Packet& packet, Clock::time_point now);
    void OnNotification(Packet& packet, Clock::time_point now);
    void OnLogon(Packet& reply, Clock::time_point now);
    void StartRefresh(Clock::time_point now);
    void SendMore(Clock::time_point now);
    void FinishRefresh(Clock::time_point now);
    void Wait(Phase phase, Clock::time_point now);
    void MainLost(Clock::time_point now);
    void NotificationLost(Clock::time_point now);
    void CheckSoon(Clock::time_point now);
    void EndedByBroker(Clock::time_point now);
    // The attempt ended without an answered refresh; next: when to try again.
    void Fail(SessionState state, Clock::time_point now, Clock::time_point next);
    void Backoff(Clock::time_point now);
    void GoIdle(Clock::time_point next);
    void Publish(Clock::time_point now);
    std::chrono::milliseconds ReplyTimeout() const;

    const Settings settings_;
    const std::string name_;
    TargetLoop& loop_;
    const std::uint64_t id_;

    mutable std::mutex mutex_;
    std::condition_variable published_;
    std::shared_ptr<const TargetSnapshot> snapshot_;
    std::uint64_t sequence_ = 0;
    TargetMetrics::DebugCounts debugCounts_{};
    bool stopped_ = false;
    bool refreshAsked_ = false;
    // An attempt (connect, logon, refresh) is under way.
    bool busy_ = true;
    // A scrape waited for the first try until its deadline, and nothing came.
    bool firstTryOverdue_ = false;
    std::atomic<Clock::rep> lastUsed_;

    // The loop thread's own.
    Phase phase_ = Phase::kIdle;
    bool removed_ = false;
    Link main_;
    Link notification_;
    std::optional<std::uint32_t> address_;
    bool sessionUp_ = false;  // the main connection is logged on
    bool freshConnection_ = false;
    std::int32_t clientId_ = 0;
    std::string brokerVersion_;
    Clock::time_point deadline_{};
    Clock::time_point nextAt_{};
    Clock::time_point lastLossCheck_{};
    std::chrono::milliseconds retryDelay_{0};
    std::unique_ptr<TargetRefreshCycle> cycle_;
    // The bytes of each request awaiting its reply, oldest first, and their sum.
    std::deque<std::size_t> awaitedBytes_;
    std::size_t bytesInFlight_ = 0;
    Clock::time_point refreshStart_{};
    SessionState state_ = SessionState::Connecting;
    std::uint64_t refreshes_ = 0;
    std::uint64_t failedRefreshes_ = 0;
    double refreshSeconds_ = 0.0;
    std::uint64_t refreshRequests_ = 0;
    TargetMetrics::DebugCounts debug_{};
    std::shared_ptr<const BrokerFigures> figures_;
    std::int64_t figuresUnixSeconds_ = 0;
};

}  // namespace farweave
