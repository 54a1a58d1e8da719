#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "session/LogonExchange.h"
#include "session/SessionEvents.h"
#include "values/WideString.h"

namespace farweave {

class BrokerConnection;
class Packet;
class RefreshScheduler;
class SessionEventPublisher;
class ViewHost;

// The session with one broker: the main connection, the logon, the back-off while the broker
// cannot be reached, the notification thread, and a session end the broker asks for. It says
// where the session stands as SessionStateChanged. The main connection itself is used only
// under a claim of the exchange gate; what needs the claim here says so.
class ConnectionSupervisor {
  public:
    class Listener {
      public:
        virtual ~Listener() = default;
        // The connection's state changed: show the pages or the no-connection page.
        virtual void LayOutPages() = 0;
        // A packet of the notification connection (notification thread).
        virtual void Notified(Packet& packet) = 0;
        // False until the start-up has run far enough for notifications to be handled.
        virtual bool Ready() const = 0;
        virtual bool Closing() const = 0;
    };

    struct Settings {
        std::chrono::milliseconds replyTimeLimit{0};
        bool noDelay = true;
        // False: nothing tries again by itself, so no next try is told.
        bool repeating = true;
    };

    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{15000};

    ConnectionSupervisor(Listener& listener, ViewHost& host, SessionEventPublisher& events,
                         RefreshScheduler& scheduler, Settings settings);
    ~ConnectionSupervisor();
    ConnectionSupervisor(const ConnectionSupervisor&) = delete;
    ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

    std::shared_ptr<BrokerConnection> Connection() const;
    WideString ServerName() const;
    int Port() const;
    bool IsConnected() const;
    std::int32_t ClientId() const { return clientId_.load(); }
    WideString BrokerVersion() const;
    SessionState State() const { return state_.load(); }
    std::chrono::milliseconds RetryDelay() const { return retryDelay_.load(); }

    // A new connection to that broker, not yet connected; the old one's story is forgotten.
    // Under the claim.
    void Replace(const WideString& server, int port);
    // The first try is under way.
    void ShowConnecting();
    // Connects and logs on unless connected (force: anew); false only when the broker speaks
    // another version. Under the claim.
    bool Connect(bool force);
    // After a cycle: whether the broker is there, and when to try again if not.
    // cycleStarted: a notification loss seen since then still wants its check.
    void NoteOutcome(bool connected, bool answered, SessionStateChanged::TimePoint cycleStarted);
    // A cycle that already tried to connect found the wire broken: the broker is gone.
    void MarkLost();
    // The broker asked to end the session; EndIfAsked carries it out once no exchange runs.
    void AskToEnd() { endPending_ = true; }
    void EndIfAsked();
    // The session was published: the notification thread need not wait for its next look.
    void WakeListener();
    void StopListening();
    // The notification thread is told to end (any thread).
    bool Stopping() const { return listenStop_.load(); }

  private:
    void PublishState(SessionState state, std::optional<SessionStateChanged::TimePoint> since,
                      std::optional<std::chrono::milliseconds> nextTryIn);
    LogonExchange::Outcome LogOn(BrokerConnection& connection, WideString& errorText);
    void StartListening();
    // The notification thread ended by itself: a new one with the same session.
    void ListenAgain();
    void ListenerMain();
    void CheckAfterNotificationLoss();

    Listener& listener_;
    ViewHost& host_;
    SessionEventPublisher& events_;
    RefreshScheduler& scheduler_;
    const Settings settings_;

    mutable std::mutex mutex_;
    std::shared_ptr<BrokerConnection> connection_;
    WideString serverName_;
    int port_ = 0;
    WideString brokerVersion_;
    // What the broker said when it refused the logon or gave another version.
    WideString brokerText_;

    std::atomic<std::int32_t> clientId_{0};
    std::atomic<SessionState> state_{SessionState::Connecting};
    // Some logon reached the broker since start-up or Change server.
    std::atomic<bool> everReached_{false};
    std::atomic<TcpClient::Failure> lastFailure_{TcpClient::Failure::None};
    std::atomic<std::chrono::milliseconds> retryDelay_{std::chrono::milliseconds(0)};
    // Written under the claim only.
    std::optional<SessionStateChanged::TimePoint> lostAt_;
    // When the notification connection ended without a session end (system clock ticks; 0:
    // it did not), so a loss the next cycle confirms dates from then.
    std::atomic<std::chrono::system_clock::rep> notificationLostAt_{0};
    std::atomic<std::chrono::steady_clock::rep> lastLossCheck_{0};
    std::atomic<bool> endPending_{false};

    std::mutex listenMutex_;
    // Wakes the notification thread once the session is published or it is to stop.
    std::condition_variable listenWake_;
    std::shared_ptr<BrokerConnection> listenConnection_;
    std::atomic<bool> listenStop_{false};
    // From StartListening until the notification thread has nothing more to do.
    std::atomic<bool> listening_{false};
    std::thread listenThread_;
};

}  // namespace farweave
