#include "session/ConnectionSupervisor.h"

#include <algorithm>
#include <utility>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "session/RefreshScheduler.h"
#include "session/SessionEventPublisher.h"
#include "session/ViewHost.h"
#include "transport/BrokerConnection.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr auto kReadyPoll = std::chrono::milliseconds(50);

}  // namespace

ConnectionSupervisor::ConnectionSupervisor(Listener& listener, ViewHost& host,
                                           SessionEventPublisher& events,
                                           RefreshScheduler& scheduler, Settings settings)
    : listener_(listener),
      host_(host),
      events_(events),
      scheduler_(scheduler),
      settings_(settings) {}

ConnectionSupervisor::~ConnectionSupervisor() {
    StopListening();
}

std::shared_ptr<BrokerConnection> ConnectionSupervisor::Connection() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_;
}

WideString ConnectionSupervisor::ServerName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverName_;
}

int ConnectionSupervisor::Port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

bool ConnectionSupervisor::IsConnected() const {
    auto connection = Connection();
    return connection && connection->IsConnected();
}

WideString ConnectionSupervisor::BrokerVersion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return brokerVersion_;
}

void ConnectionSupervisor::Replace(const WideString& server, int port) {
    auto replacement = std::make_shared<BrokerConnection>(server, port);
    replacement->SetReplyTimeLimit(settings_.replyTimeLimit);
    replacement->SetNoDelay(settings_.noDelay);
    std::shared_ptr<BrokerConnection> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(connection_);
        connection_ = replacement;
        serverName_ = server;
        port_ = port;
    }
    old.reset();
    endPending_ = false;
    everReached_ = false;
    lostAt_ = std::nullopt;
    notificationLostAt_ = 0;
    retryDelay_ = std::chrono::milliseconds(0);
    scheduler_.TryAt(std::nullopt);
}

void ConnectionSupervisor::ShowConnecting() {
    state_ = SessionState::Connecting;
    host_.ShowPageArea(PageArea::NoConnection);
    // A far or silent host may take the whole time limit: say what the window waits for.
    host_.SetStatusText(
        FormatText(LoadProductString(StringId::ConnectingTo), ServerName(), Port()));
    PublishState(SessionState::Connecting, std::nullopt, std::nullopt);
}

void ConnectionSupervisor::PublishState(SessionState state,
                                        std::optional<SessionStateChanged::TimePoint> since,
                                        std::optional<std::chrono::milliseconds> nextTryIn) {
    SessionStateChanged status;
    status.state = state;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status.server = serverName_;
        status.port = port_;
        if (state == SessionState::LogonRefused || state == SessionState::VersionMismatch) {
            status.brokerText = brokerText_;
        }
    }
    status.reason = lastFailure_.load();
    status.everReached = everReached_.load();
    status.since = since;
    if (nextTryIn && settings_.repeating) {
        status.nextTry = std::chrono::system_clock::now() + *nextTryIn;
    }
    events_.Publish(status);
}

LogonExchange::Outcome ConnectionSupervisor::LogOn(BrokerConnection& connection,
                                                   WideString& errorText) {
    LogonExchange::Result result = LogonExchange::Run(connection, ServerName(), Port());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (result.clientId) {
            clientId_ = *result.clientId;
            brokerVersion_ = result.brokerVersion;
        }
        brokerText_ = result.outcome == LogonExchange::Outcome::VersionFailed ? result.brokerVersion
                                                                              : result.text;
    }
    if (result.outcome == LogonExchange::Outcome::VersionFailed) {
        state_ = SessionState::VersionMismatch;
        PublishState(SessionState::VersionMismatch, std::nullopt, std::nullopt);
        host_.ShowMessageBox(result.text, LoadProductString(StringId::MonitorTitle), BoxIcon::None,
                             BoxButtons::Ok, false);
        host_.PostQuit();
    } else {
        errorText = std::move(result.text);
    }
    return result.outcome;
}

bool ConnectionSupervisor::Connect(bool force) {
    auto connection = Connection();
    if (!connection) {
        return false;
    }
    if (!force && connection->IsConnected()) {
        return true;
    }
    // The old session's notification connection ends with it: no loss to check for.
    listenStop_ = true;
    if (force) {
        connection->Close();
        // The session ended with its connection: told now, not only once the new logon (which
        // may take the whole reply time limit) has ended.
        if (state_ == SessionState::LoggedOn) {
            state_ = SessionState::Connecting;
            PublishState(SessionState::Connecting, std::nullopt, std::nullopt);
        }
    }
    WideString errorText;
    connection->ClearErrorFlag();
    if (connection->Connect()) {
        if (LogOn(*connection, errorText) == LogonExchange::Outcome::VersionFailed) {
            return false;
        }
    }
    // A refused logon keeps its connection: the broker is there and said no.
    const bool refused = !errorText.IsEmpty() && connection->IsConnected();
    if (connection->IsConnected()) {
        everReached_ = true;
        lastFailure_ = TcpClient::Failure::None;
        notificationLostAt_ = 0;
        state_ = refused ? SessionState::LogonRefused : SessionState::LoggedOn;
        // Told at once: the cycle that follows may take long.
        PublishState(state_.load(), std::nullopt, std::nullopt);
    } else {
        lastFailure_ = connection->LastFailure();
        state_ = SessionState::NoConnection;
    }
    if (!errorText.IsEmpty()) {
        host_.ShowMessageBox(errorText, LoadProductString(StringId::ConnectionError), BoxIcon::Stop,
                             BoxButtons::Ok, true);
    }
    listener_.LayOutPages();
    StopListening();
    // An end the old session's notifications asked for is not this session's to carry out.
    endPending_ = false;
    // A logon that ended with the connection has no session to listen to, and the old id must
    // not greet a restarted broker, which may have given it to another session. A refused
    // logon keeps its connection and listens with the id it had.
    if (connection->IsConnected()) {
        StartListening();
    }
    return true;
}

void ConnectionSupervisor::MarkLost() {
    StopListening();
    auto connection = Connection();
    connection->Close();
    lastFailure_ = connection->LastFailure();
    state_ = SessionState::NoConnection;
    listener_.LayOutPages();
}

// The broker ended our session while an exchange ran; close now that none does.
void ConnectionSupervisor::EndIfAsked() {
    if (!endPending_.exchange(false)) {
        return;
    }
    if (auto connection = Connection()) {
        connection->Close();
    }
    state_ = SessionState::EndedByBroker;
    const auto now = std::chrono::system_clock::now();
    lostAt_ = now;
    // The next try comes with the next refresh, not at once: a session an administrator ended
    // stays ended for a while, and the no-connection page says until when.
    const std::chrono::milliseconds rate(scheduler_.Rate());
    retryDelay_ = rate;
    scheduler_.TryAt(std::chrono::steady_clock::now() + rate);
    listener_.LayOutPages();
    PublishState(SessionState::EndedByBroker, now, rate);
}

void ConnectionSupervisor::NoteOutcome(bool connected, bool answered,
                                       SessionStateChanged::TimePoint cycleStarted) {
    using std::chrono::milliseconds;
    const milliseconds rate(scheduler_.Rate());
    const auto steadyNow = std::chrono::steady_clock::now();
    if (connected) {
        lostAt_ = std::nullopt;
        // Reconnected after a broken cycle: one more cycle soon fills the rows again.
        retryDelay_ = answered ? milliseconds(0) : std::min(kFirstRetry, rate);
        // A notification connection that ended while this cycle ran asked for a check that
        // this cycle's answers cannot settle: the broker may have gone after them.
        const auto seen = notificationLostAt_.load();
        if (seen == 0 || SessionStateChanged::TimePoint(std::chrono::system_clock::duration(seen)) <
                             cycleStarted) {
            notificationLostAt_ = 0;
            // The session outlived its notification connection (the main connection answered
            // after it ended, so the broker is the same one and the id still ours): listen
            // again now rather than only at the next logon, which may be days away.
            if (answered && !listening_ && !listener_.Closing()) {
                ListenAgain();
            }
            scheduler_.TryAt(answered ? std::nullopt
                                      : std::optional(steadyNow + retryDelay_.load()));
        }
        PublishState(state_ == SessionState::LogonRefused ? SessionState::LogonRefused
                                                          : SessionState::LoggedOn,
                     std::nullopt, std::nullopt);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    if (!lostAt_) {
        const auto seen = notificationLostAt_.load();
        lostAt_ = seen != 0
                      ? SessionStateChanged::TimePoint(std::chrono::system_clock::duration(seen))
                      : now;
    }
    // 1, 2, 4 ... seconds, never longer than kLongestRetry nor the refresh rate, so a broker
    // back after a long outage is found soon.
    const milliseconds last = retryDelay_.load();
    const milliseconds next = last.count() == 0 ? kFirstRetry : last * 2;
    retryDelay_ = std::min({next, kLongestRetry, rate});
    scheduler_.TryAt(steadyNow + retryDelay_.load());
    PublishState(state_ == SessionState::EndedByBroker ? SessionState::EndedByBroker
                                                       : SessionState::NoConnection,
                 everReached_ ? lostAt_ : std::nullopt, retryDelay_.load());
}

void ConnectionSupervisor::StartListening() {
    listenStop_ = false;
    listening_ = true;
    listenThread_ = std::thread([this] { ListenerMain(); });
}

void ConnectionSupervisor::ListenAgain() {
    if (listenThread_.joinable()) {
        listenThread_.join();
    }
    StartListening();
}

void ConnectionSupervisor::WakeListener() {
    { std::lock_guard<std::mutex> lock(listenMutex_); }
    listenWake_.notify_all();
}

void ConnectionSupervisor::StopListening() {
    listenStop_ = true;
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        if (listenConnection_) {
            listenConnection_->Shutdown();
        }
    }
    listenWake_.notify_all();
    if (listenThread_.joinable()) {
        listenThread_.join();
    }
}

void ConnectionSupervisor::ListenerMain() {
    // Every way out: the thread has nothing more to do.
    struct Ended {
        std::atomic<bool>& listening;
        ~Ended() { listening = false; }
    } ended{listening_};
    {
        // The notification logon goes out as soon as the session is published, alongside the
        // first refresh.
        std::unique_lock<std::mutex> lock(listenMutex_);
        while (!listener_.Ready() && !listenStop_) {
            listenWake_.wait_for(lock, kReadyPoll);
        }
    }
    if (listenStop_) {
        return;
    }
    auto connection = std::make_shared<BrokerConnection>(ServerName(), Port());
    // Notifications come when the broker has something to say: no reply time limit here.
    connection->SetReplyTimeLimit(std::chrono::milliseconds(0));
    connection->SetNoDelay(settings_.noDelay);
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        if (listenStop_) {
            return;
        }
        listenConnection_ = connection;
    }
    bool sessionEnded = false;
    if (connection->Connect()) {
        connection->SendInt32Raw(clientId_);
        Packet packet;
        while (!listenStop_ && connection->ReceivePacket(packet)) {
            packet.BeginRead();
            sessionEnded = sessionEnded || packet.MessageType() == protocol::kSessionEnded;
            if (listener_.Ready()) {
                listener_.Notified(packet);
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        connection->Close();
        listenConnection_.reset();
    }
    // Before the check: the cycle it asks for may want to listen again.
    listening_ = false;
    if (!listenStop_ && !listener_.Closing() && !sessionEnded) {
        CheckAfterNotificationLoss();
    }
}

// The notification connection ended by itself: a broker that died closes it first, long before
// the next refresh would notice. Check the main connection now, and date a loss from here.
void ConnectionSupervisor::CheckAfterNotificationLoss() {
    using Clock = std::chrono::steady_clock;
    auto expected = std::chrono::system_clock::rep{0};
    notificationLostAt_.compare_exchange_strong(
        expected, std::chrono::system_clock::now().time_since_epoch().count());
    // At most one such check a second, however fast a broker drops the connections it accepts.
    const auto now = Clock::now();
    const auto last = Clock::time_point(Clock::duration(lastLossCheck_.load()));
    const auto at = std::max(now, last + kFirstRetry);
    lastLossCheck_ = at.time_since_epoch().count();
    scheduler_.TryNoLaterThan(at);
}

}  // namespace farweave
