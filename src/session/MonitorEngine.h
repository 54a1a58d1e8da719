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
#include <thread>

#include "app/MachineSettings.h"
#include "app/MonitorSettings.h"
#include "app/StringId.h"
#include "pages/DebugMessagePage.h"
#include "session/CommandIds.h"
#include "session/ConnectionStatus.h"
#include "session/LogonExchange.h"
#include "session/Tab.h"
#include "session/ViewHost.h"
#include "values/WideString.h"

namespace farweave {

class BrokerConnection;
class Packet;
class ClientListPage;
class PeriodicProcessPage;
class AsyncProcessPage;
class SettingsBackend;
class RequestChannel;
class BrokerConnectionChannel;

// The session engine: owns the main connection, the refresh and event threads, the pages and
// the settings; talks to a user interface only through its ViewHost.
// Applies the machine-wide settings that hold process-wide (the ANSI code page).
void ApplyMachineWideSettings(const MachineSettings& machine);

class MonitorEngine {
  public:
    struct Options {
        WideString commandLineServer;
        int commandLinePort = 0;
        // Reply time limit of the main connection; a broker that never answers ends in it.
        // Unset: the machine-wide "ReplyTimeLimit" (milliseconds), else 30 seconds.
        std::optional<std::chrono::milliseconds> replyTimeout;
        // The calls that write the debug output file; null for the real ones.
        FileSystem* outputFiles = nullptr;
        // False: only the start-up cycle refreshes by itself (a one-shot snapshot).
        bool refreshThread = true;
        // Requests in flight at once on the main connection; unset: the machine-wide
        // "PipelineDepth", else MachineSettings::kDefaultPipelineDepth.
        std::optional<std::size_t> pipelineDepth;
    };

    // Printed when the settings could not be saved; the string table has no text for it.
    static constexpr std::u16string_view kSettingsNotSavedText =
        u"The settings could not be saved.";

    MonitorEngine(ViewHost& host, std::unique_ptr<SettingsBackend> backend, Options options);
    ~MonitorEngine();
    MonitorEngine(const MonitorEngine&) = delete;
    MonitorEngine& operator=(const MonitorEngine&) = delete;

    // The window-creation steps: the filters here, then the first connect, logon and refresh on
    // the refresh thread, so that no caller waits on the wire; the host is told "connecting" at
    // once.
    void Start();
    // Saves the settings and stops both workers; the host must already refuse blocking calls.
    // False when the settings could not be saved: the front end reports it.
    bool Shutdown();

    bool ConnectSession(bool force);

    // The one way to the main connection: holding a claim is holding the connection, and only
    // one claim exists at a time. A session claim first reconnects a closed or broken connection
    // and shows the idle text when it ends; a plain one takes the connection as it is. Ending a
    // claim carries out a session end the broker asked for meanwhile.
    enum class ClaimKind { Session, Plain };
    class ExchangeClaim {
      public:
        ExchangeClaim() = default;
        ExchangeClaim(ExchangeClaim&& other) noexcept;
        ExchangeClaim& operator=(ExchangeClaim&& other) noexcept;
        ~ExchangeClaim();
        explicit operator bool() const { return engine_ != nullptr; }

      private:
        friend class MonitorEngine;
        ExchangeClaim(MonitorEngine& engine, std::unique_lock<std::mutex> lock, ClaimKind kind);
        void End();

        MonitorEngine* engine_ = nullptr;
        std::unique_lock<std::mutex> lock_;
        ClaimKind kind_ = ClaimKind::Session;
        // Taking the claim already tried to connect: the exchange must not try again.
        bool connectTried_ = false;
    };
    // An empty claim when another exchange runs; busyTextId (-1: none) then goes to the
    // status line.
    ExchangeClaim TryBeginExchange(int busyTextId, ClaimKind kind = ClaimKind::Session);

    void RefreshAll();
    // RefreshAll that says whether its cycle ran: false when another exchange held the
    // connection (or the engine is closing).
    bool TryRefresh();
    void SetRefreshRate(std::uint32_t milliseconds);
    void HandleNotification(Packet& packet);
    void LayoutPages();
    void SelectTab(int index);
    void CollectColumnWidths();
    // False when an exchange is under way (the status line then says so).
    bool ChangeServer(const WideString& server, int port);

    // Page commands, guarded like every exchange.
    bool RefreshProcessList();
    // The client with that id; never the monitor's own session.
    bool DisconnectClient(std::uint32_t targetId);
    // Periodic processes by full path.
    bool StartProcess(const WideString& path);
    bool StopProcess(const WideString& path);
    bool SetProcessEnabled(const WideString& path, bool enabled);
    bool StopAllProcesses();  // asks for confirmation first
    // The two halves of StopAllProcesses: the question on the UI thread, then the work.
    bool ConfirmStopAll();
    bool StopAllConfirmed();
    bool SetAllProcessesEnabled(bool enabled);
    bool StopAsyncProcess(std::int32_t processId);
    void ToggleAsyncFilter(int filter);  // 0 waiting, 1 running, 2 error, 3 complete

    // Debug page commands.
    void ClearMessages();
    void ClearMessagesAndFile();
    void ToggleDisplayMessages();

    // Enable and check rules shared by every front end (UI thread).
    CommandState QueryCommand(unsigned command) const;
    bool IsConnected() const;
    bool CanRunPeriodicCommand() const;
    bool IsRefreshRateChecked(std::uint32_t milliseconds) const;
    bool IsRetrieving() const { return retrieving_.test(); }
    // Cycles the refresh thread has run, so a caller can wait for its first one.
    int RefreshThreadCycles() const { return refreshThreadCycles_.load(); }
    // Refresh cycles that ran, by any thread (the start-up cycle among them).
    int RefreshCycles() const { return refreshCycles_.load(); }

    // Debug messages queued by the event thread, applied on the UI thread.
    void DrainDebugMessages();

    // How the last refresh cycle went, for front ends that report on the engine itself.
    struct RefreshReport {
        std::chrono::steady_clock::duration duration{};
        std::uint64_t requests = 0;
        // Connected at its start, and every request went out and was answered.
        bool answered = false;
        // The most requests that awaited their replies at once.
        std::uint64_t mostOutstanding = 0;
    };
    // Set before RefreshCycles counts the cycle.
    RefreshReport LastRefresh() const;

    // Runs a command's exchange on the engine's command thread, so that the window stays
    // responsive while it waits on the wire; the command applies its rows through RunOnUi.
    // False, with the busy text, while another exchange runs or waits. Once taken, the command
    // is carried out: its claims wait for an exchange begun meanwhile. (UI thread.)
    bool RunInBackground(unsigned busyTextId, std::function<void()> work);
    // A command whose input the user typed is never refused: while another exchange runs or
    // waits, it waits for it (the status line shows waitingText) and then runs, on the same
    // thread as RunInBackground. False only once the engine is closing. (UI thread.)
    bool RunWhenFree(const WideString& waitingText, std::function<void()> work);
    // The refresh thread tries at once instead of at the next retry.
    void ReconnectNow();
    // While the connection is down, the time between tries: 1, 2, 4 ... seconds, at most
    // kLongestRetry and the refresh rate; 0 while connected.
    std::chrono::milliseconds RetryDelay() const { return retryDelay_.load(); }
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{15000};
    // The last state told to the host.
    ConnectionStatus::Phase Phase() const { return phase_.load(); }
    bool BackgroundCommandRunning() const { return commandBusy_.load(); }
    bool IsClosing() const { return closing_.load(); }
    // The busy texts of refreshes and of process commands.
    static constexpr unsigned kBusyRefreshTextId = StringId::CannotRefreshClientList;
    static constexpr unsigned kBusyProcessTextId = StringId::CannotRefreshPeriodicList;
    // A filter toggle's two halves: the flag at once, then the refresh of the page.
    void FlipAsyncFilter(int filter) { ToggleAsyncFilterState(filter); }
    bool RefreshAsyncProcesses() { return RefreshProcessPage(true); }
    // Requests in flight at once on the main connection.
    std::size_t PipelineDepth() const;
    // The version text of the broker's last welcome; empty before one.
    WideString BrokerVersion() const;

    std::uint32_t RefreshRate() const { return refreshRate_.load(); }
    WideString ServerName() const;
    int Port() const;
    std::int32_t ClientId() const { return clientId_.load(); }
    WideString IdleStatusText() const;
    MonitorSettings& Settings() { return settings_; }
    // The frame keeps the stored "Position" current from its normal rectangle.
    void SetWindowPosition(const WindowPosition& position) { position_ = position; }
    const WindowPosition& Position() const { return position_; }

    ClientListPage& Clients() { return *clientPage_; }
    DebugMessagePage& Debug() { return *debugPage_; }
    PeriodicProcessPage& Periodic() { return *periodicPage_; }
    AsyncProcessPage& Async() { return *asyncPage_; }

  private:
    std::shared_ptr<BrokerConnection> Connection() const;
    ExchangeClaim Claim(int busyTextId, ClaimKind kind, bool connect);
    // The first connect, logon and refresh cycle; false when the version check failed.
    bool StartUp();
    // One refresh cycle under a claim already held.
    void RunCycle(bool connectTried);
    void ShowConnecting();
    // The session may be shown: the notification thread starts its logon.
    void Publish();
    void PublishStatus(ConnectionStatus::Phase phase,
                       std::optional<ConnectionStatus::TimePoint> since,
                       std::optional<std::chrono::milliseconds> nextTryIn);
    // The refresh thread runs its next cycle no later than at.
    void TryNoLaterThan(std::chrono::steady_clock::time_point at);
    LogonExchange::Outcome LogOn(BrokerConnection& connection, WideString& errorText);
    void StartEventThread();
    void StopEventThread();
    void StartRefreshThread();
    void StopRefreshThread();
    void RefreshThreadMain();
    void EventThreadMain();
    void CheckAfterNotificationLoss();
    void EndSessionIfAsked();
    void SetStatus(const WideString& text);
    void SetStatusId(unsigned id);
    bool RunProcessCommand(unsigned progressId,
                           const std::function<bool(RequestChannel&)>& operation);
    bool RefreshProcessPage(bool onAsync);
    void CommandThreadMain();
    void WaitForNextCycle(std::unique_lock<std::mutex>& lock,
                          std::chrono::steady_clock::time_point since);
    void StopCommandThread();
    // The command thread's claims for a task of RunWhenFree: wait for the running exchange
    // instead of being refused. False once closing.
    bool WaitForClaim();
    // After a cycle: whether the broker is there, and when to try again if not.
    void NoteConnectionOutcome(bool connected, bool answered);
    bool ApplyOnUi(const std::function<bool()>& apply);
    bool OperateThenRefresh(RequestChannel& channel, const WideString& path, int operation);
    bool OperateOnAll(unsigned progressId, int operation);
    void SetIdleRate(std::uint32_t milliseconds);
    DebugMessagePage::Settings DebugSettings() const;
    bool AsyncFilterState(int filter) const;
    void ToggleAsyncFilterState(int filter);

    std::chrono::milliseconds ReplyTimeLimit() const;
    // Reports the channel's progress to the host once an exchange has run long enough to be
    // noticed, and no more often than a person can read it.
    void ReportProgressOf(BrokerConnectionChannel& channel);

    ViewHost& host_;
    std::atomic<bool> progressShown_{false};
    std::thread commandThread_;
    std::mutex commandMutex_;
    std::condition_variable commandWake_;
    struct CommandTask {
        std::function<void()> work;
        // Set: the task's claims wait; the text goes to the status line while they do.
        std::optional<WideString> waitingText;
    };
    std::deque<CommandTask> commandTasks_;
    std::mutex claimWaitMutex_;
    std::condition_variable claimFreed_;
    bool commandStop_ = false;
    std::atomic<bool> commandBusy_{false};
    std::atomic<std::chrono::milliseconds> retryDelay_{std::chrono::milliseconds(0)};
    std::optional<std::chrono::system_clock::time_point> lostAt_;
    // When the refresh thread runs its next cycle while the connection is down or ended
    // (steady clock ticks; 0: one refresh interval after the last cycle).
    std::atomic<std::chrono::steady_clock::rep> nextTryAt_{0};
    // When the notification connection ended without a session end (system clock ticks; 0:
    // it did not), so a loss the next cycle confirms dates from then.
    std::atomic<std::chrono::system_clock::rep> notificationLostAt_{0};
    std::atomic<std::chrono::steady_clock::rep> lastLossCheck_{0};
    std::atomic<ConnectionStatus::Phase> phase_{ConnectionStatus::Phase::Connecting};
    // Some logon reached the broker since start-up or Change server.
    std::atomic<bool> everReached_{false};
    std::atomic<TcpClient::Failure> lastFailure_{TcpClient::Failure::None};
    std::atomic<bool> startupPending_{false};
    std::unique_ptr<SettingsBackend> backend_;
    Options options_;
    // Read once, at construction: every connection the engine makes takes its values.
    const MachineSettings machine_;
    MonitorSettings settings_;
    WindowPosition position_;
    SortState sorting_;

    std::unique_ptr<ClientListPage> clientPage_;
    std::unique_ptr<DebugMessagePage> debugPage_;
    std::unique_ptr<PeriodicProcessPage> periodicPage_;
    std::unique_ptr<AsyncProcessPage> asyncPage_;

    mutable std::mutex connectionPointerMutex_;
    std::shared_ptr<BrokerConnection> connection_;
    WideString serverName_;
    int port_ = 0;
    WideString brokerVersion_;
    mutable std::mutex reportMutex_;
    RefreshReport lastRefresh_;

    // Held by the retrieving claim for the whole exchange, so closing on a session end and
    // replacing the connection never cut into one.
    std::mutex exchangeMutex_;
    std::atomic_flag retrieving_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> endSessionPending_{false};

    std::atomic<std::int32_t> clientId_{0};
    std::atomic<std::uint32_t> refreshRate_{60000};
    // The workers lay out the pages too; the UI thread owns settings_.ActiveTab.
    std::atomic<int> activeTab_{0};
    mutable std::mutex idleMutex_;
    WideString idleStatusText_;
    std::atomic<bool> closing_{false};
    bool settingsSaved_ = true;
    std::atomic<bool> published_{false};

    std::mutex refreshMutex_;
    std::condition_variable refreshWake_;
    bool refreshStop_ = false;
    bool refreshNow_ = false;
    std::thread refreshThread_;
    std::atomic<int> refreshThreadCycles_{0};
    std::atomic<int> refreshCycles_{0};

    std::mutex eventMutex_;
    // Wakes the notification thread once the session is published or it is to stop.
    std::condition_variable eventWake_;
    std::shared_ptr<BrokerConnection> eventConnection_;
    std::atomic<bool> eventStop_{false};
    std::thread eventThread_;
};

}  // namespace farweave
