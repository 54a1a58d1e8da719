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
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/BrokerOptions.h"
#include "broker/DebugMessage.h"
#include "broker/FaultSettings.h"
#include "broker/ReceivedRequest.h"
#include "broker/ReplyEncoder.h"
#include "broker/ServerConnection.h"
#include "broker/SessionRecord.h"
#include "broker/SessionTable.h"
#include "broker/SimulatedWorld.h"
#include "broker/SimulatorLoop.h"
#include "broker/SimulatorStatus.h"

namespace farweave {

// The broker simulator: a TCP server speaking the broker's side of every exchange the monitor
// makes, over a simulated world. A SimulatorLoop serves its sockets: its own one, or one it
// shares with other simulators of a fleet (which must outlive it). The control calls below may
// come from any thread.
class BrokerSimulator {
  public:
    explicit BrokerSimulator(BrokerOptions options, SimulatorLoop* sharedLoop = nullptr);
    ~BrokerSimulator();
    BrokerSimulator(const BrokerSimulator&) = delete;
    BrokerSimulator& operator=(const BrokerSimulator&) = delete;

    // Builds the world, listens and starts the loop; false (see LastError) when it cannot.
    bool Start();
    // Closes every connection and leaves the loop (ending it when it is its own). Safe to call
    // more than once.
    void Stop();
    bool IsRunning() const;
    std::string LastError() const;
    std::uint16_t Port() const;

    // Closing the listening socket keeps the open connections; listening again uses the port.
    bool StopListening();
    bool StartListening();
    // As a broker that dies and is started again: every connection and listening socket
    // closes at once, and after down it listens again on the same port. False when not running.
    bool Restart(std::chrono::milliseconds down);

    void SetFaults(const FaultSettings& faults);
    FaultSettings Faults() const;
    void SetReplyLatency(int milliseconds);
    void SetDebugRate(double messagesPerSecond);
    void SetAllPeriodicDisabled(bool allDisabled);

    // Moves the world on by this much world time (with either clock) and sends what it makes.
    void AdvanceWorld(std::chrono::microseconds step);
    // Sends one debug message to every notification connection.
    void PushDebugMessage(const DebugMessage& message);
    // Ends a monitor's session: messageType 30 on its notification connections, then every
    // connection of the session closes. False when there is no such session.
    bool EndSession(std::int32_t clientId);
    // Closes a session's notification connections without notice; the session goes on.
    bool DropNotificationConnections(std::int32_t clientId);

    SimulatorStatus Status() const;
    // Every session since the start, oldest first (the newest kMaxEndedRecords of those ended).
    std::vector<SessionRecord> SessionRecords() const;
    static constexpr std::size_t kMaxEndedRecords = 100000;
    // Waits until done holds for a snapshot; the snapshot is taken anew after every change.
    bool WaitFor(const std::function<bool(const SimulatorStatus&)>& done,
                 std::chrono::milliseconds timeout) const;
    std::vector<ReceivedRequest> ReceivedRequests() const;
    void ClearReceivedRequests();
    // Runs reader with the world held still.
    void InspectWorld(const std::function<void(const SimulatedWorld&)>& reader) const;

  private:
    friend class SimulatorLoop;
    using Clock = ServerConnection::Clock;

    // The loop's calls: one socket's events; the timers, returning when they are next due; and
    // whether Wake asked for service since the last call.
    void LoopEvent(std::uint64_t socket, std::uint32_t events, Clock::time_point now);
    Clock::time_point LoopService(Clock::time_point now);
    bool LoopTakeWake() { return serviceRequested_.exchange(false); }

    void Wake();
    bool OpenListenerLocked();
    void CloseListenerLocked();
    void AcceptLocked(int listenFd, Clock::time_point now);
    bool OpenOneListenerLocked(const std::string& address, std::uint64_t tag, int& fd);
    void HandleEventLocked(std::uint64_t id, std::uint32_t events, Clock::time_point now);
    void ProcessInputLocked(ServerConnection& connection, Clock::time_point now);
    void HandleGreetingLocked(ServerConnection& connection, std::int32_t greeting,
                              Clock::time_point now);
    void HandleRequestLocked(ServerConnection& connection, Packet& request, Clock::time_point now);
    void RecordLocked(const ServerConnection& connection, bool greeting,
                      std::vector<std::uint8_t> bytes);
    void EnqueueReplyLocked(ServerConnection& connection, ReplyEncoder::Bytes bytes,
                            Clock::time_point now);
    void BroadcastLocked(const std::vector<DebugMessage>& messages, Clock::time_point now);
    bool EndSessionLocked(std::int32_t clientId, Clock::time_point now);
    bool DropNotificationsLocked(std::int32_t clientId);
    void CloseConnectionLocked(std::uint64_t id);
    // The session's record with what its open notification connections have sent so far.
    SessionRecord RecordOfLocked(const MonitorSession& session, bool open) const;
    void FlushLocked(ServerConnection& connection, Clock::time_point now);
    void UpdateInterestLocked(ServerConnection& connection);
    void AdvanceWorldToLocked(std::int64_t worldMicros, Clock::time_point now);
    void RunWorldTimersLocked(Clock::time_point now);
    void RunTimersLocked(Clock::time_point now);
    Clock::time_point NextDueLocked(Clock::time_point now) const;
    bool HasListenersLocked() const;
    std::int64_t RealWorldMicrosLocked(Clock::time_point now) const;
    SimulatorStatus StatusLocked() const;
    void ShutdownLocked();

    BrokerOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<SimulatorLoop> ownLoop_;
    SimulatorLoop* loop_ = nullptr;
    std::uint32_t loopKey_ = 0;
    std::atomic<bool> serviceRequested_{false};
    bool running_ = false;
    std::string lastError_;

    std::unique_ptr<SimulatedWorld> world_;
    SessionTable sessions_;
    FaultSettings faults_;
    std::unique_ptr<ReplyEncoder> encoder_;
    std::u16string versionText_;
    std::u16string wrongVersionText_;
    int replyLatencyMs_ = 0;

    int epollFd_ = -1;  // the loop's
    int listenFd_ = -1;
    std::vector<int> extraListenFds_;
    std::optional<Clock::time_point> relistenAt_;
    std::uint16_t port_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<ServerConnection>> connections_;
    std::uint64_t nextConnectionId_ = 16;

    Clock::time_point clockStart_{};
    std::int64_t worldStartMicros_ = 0;
    std::int64_t worldOffsetMicros_ = 0;
    Clock::time_point lastStallCheck_{};
    Clock::time_point lastWorldTick_{};
    Clock::time_point lastFullTick_{};

    std::deque<ReceivedRequest> received_;
    std::size_t receivedBytes_ = 0;
    std::vector<DebugMessage> scratch_;
    SimulatorStatus counters_;
    std::uint64_t lastMessageNumber_ = 0;
    std::uint64_t lastSessionSerial_ = 0;
    std::deque<SessionRecord> ended_;
};

}  // namespace farweave
