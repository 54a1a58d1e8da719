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
#include "session/CommandIds.h"
#include "session/CommandStates.h"
#include "session/ConnectionSupervisor.h"
#include "session/DebugCommands.h"
#include "session/ExchangeGate.h"
#include "session/ExchangeSite.h"
#include "session/KeptWindowState.h"
#include "session/LogonExchange.h"
#include "session/PageSet.h"
#include "session/ProcessCommands.h"
#include "session/RefreshCycle.h"
#include "session/RefreshScheduler.h"
#include "session/SessionEventPublisher.h"
#include "session/SessionEvents.h"
#include "session/Tab.h"
#include "session/ViewHost.h"
#include "values/WideString.h"

namespace farweave {

class BrokerConnection;
class Packet;
class SettingsBackend;
class RequestChannel;
class BrokerConnectionChannel;

// The session engine: owns the main connection, the refresh and event threads, the pages and
// the settings; talks to a user interface only through its ViewHost.
// Applies the machine-wide settings that hold process-wide (the ANSI code page).
void ApplyMachineWideSettings(const MachineSettings& machine);

class MonitorEngine : private ExchangeGate::Listener,
                      private ConnectionSupervisor::Listener,
                      private ExchangeSite {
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
        // The window's stored state; null: the engine keeps what it read and saves it again.
        WindowStatePart* window = nullptr;
        // A front end that shows every debug message: a full queue to the UI thread holds up
        // the notification reader (and so the broker) instead of dropping the oldest message.
        // Its UI thread must drain on every DebugMessagesQueued.
        bool losslessMessages = false;
    };

    // Printed when the settings could not be saved; the string table has no text for it.
    static constexpr std::u16string_view kSettingsNotSavedText =
        u"The settings could not be saved.";

    MonitorEngine(ViewHost& host, std::unique_ptr<SettingsBackend> backend, Options options);
    ~MonitorEngine() override;
    MonitorEngine(const MonitorEngine&) = delete;
    MonitorEngine& operator=(const MonitorEngine&) = delete;

    // The window-creation steps: the filters here, then the first connect, logon and refresh on
    // the refresh thread, so that no caller waits on the wire; the host is told "connecting" at
    // once.
    void Start();
    // Saves the settings and stops both workers; the host must already refuse blocking calls.
    // False when the settings could not be saved: the front end reports it.
    bool Shutdown();

    // Connects and logs on unless connected (force: anew); false only on a version mismatch.
    bool ConnectSession(bool force) { return supervisor_.Connect(force); }

    // Observers of the session's events besides the host (which is subscribed from the start).
    void Subscribe(SessionObserver& observer) { events_.Subscribe(observer); }
    void Unsubscribe(SessionObserver& observer) { events_.Unsubscribe(observer); }

    // The one way to the main connection (see ExchangeGate). A session claim first reconnects a
    // closed or broken connection; ending any claim carries out a session end the broker asked
    // for meanwhile.
    using ClaimKind = ExchangeGate::ClaimKind;
    using ExchangeClaim = ExchangeGate::Claim;
    // An empty claim when another exchange runs; the refused command (none: nothing is said)
    // then gets its busy text and a CommandRefused.
    ExchangeClaim TryBeginExchange(ExchangeKind what, std::optional<CommandId> refused,
                                   ClaimKind kind = ClaimKind::Session);

    void RefreshAll() override;
    // RefreshAll that says whether its cycle ran: false when another exchange held the
    // connection (or the engine is closing).
    bool TryRefresh();
    void SetRefreshRate(std::uint32_t milliseconds);
    void HandleNotification(Packet& packet);
    void LayoutPages();
    // False when an exchange is under way (the status line then says so).
    bool ChangeServer(const WideString& server, int port);

    // Page commands, guarded like every exchange (see ProcessCommands).
    bool RefreshProcessList(Tab page) { return commands_.RefreshProcessList(page); }
    bool DisconnectClient(std::uint32_t targetId) { return commands_.DisconnectClient(targetId); }
    bool StartProcess(const WideString& path) { return commands_.StartProcess(path); }
    bool StopProcess(const WideString& path) { return commands_.StopProcess(path); }
    bool SetProcessEnabled(const WideString& path, bool enabled) {
        return commands_.SetProcessEnabled(path, enabled);
    }
    bool StopAllProcesses() { return commands_.StopAllProcesses(); }
    bool ConfirmStopAll() { return commands_.ConfirmStopAll(); }
    bool StopAllConfirmed() { return commands_.StopAllConfirmed(); }
    bool SetAllProcessesEnabled(bool enabled) { return commands_.SetAllProcessesEnabled(enabled); }
    bool StopAsyncProcess(std::int32_t processId) { return commands_.StopAsyncProcess(processId); }
    void ToggleAsyncFilter(int filter) { commands_.ToggleAsyncFilter(filter); }

    // Debug page commands.
    void ClearMessages() { debugCommands_.Clear(); }
    void ClearMessagesAndFile() { debugCommands_.ClearWithFile(); }
    void ToggleDisplayMessages() { debugCommands_.ToggleDisplay(); }

    // Enable and check rules shared by every front end, for the page the caller shows (UI
    // thread).
    CommandState QueryCommand(CommandId command, Tab shown) const {
        return commandStates_.Query(command, shown);
    }
    bool IsConnected() const { return supervisor_.IsConnected(); }
    bool IsRefreshRateChecked(std::uint32_t milliseconds) const {
        return commandStates_.IsRefreshRateChecked(milliseconds);
    }
    bool IsRetrieving() const { return gate_.Held(); }
    // Cycles the refresh thread has run, so a caller can wait for its first one.
    int RefreshThreadCycles() const { return scheduler_.Cycles(); }
    // Refresh cycles that ran, by any thread (the start-up cycle among them).
    int RefreshCycles() const { return cycle_.Cycles(); }

    // Debug messages queued by the event thread, applied on the UI thread.
    void DrainDebugMessages() { debugCommands_.Drain(); }

    // How the last refresh cycle went; set before RefreshCycles counts the cycle and
    // RefreshCompleted tells it.
    RefreshReport LastRefresh() const { return cycle_.Last(); }

    // Runs a command's exchange on the engine's command thread, so that the window stays
    // responsive while it waits on the wire; the command applies its rows through RunOnUi.
    // False, with the busy text, while another exchange runs or waits. Once taken, the command
    // is carried out: its claims wait for an exchange begun meanwhile. (UI thread.)
    bool RunInBackground(CommandId command, std::function<void()> work);
    // A command whose input the user typed is never refused: while another exchange runs or
    // waits, it waits for it (the status line shows waitingText) and then runs, on the same
    // thread as RunInBackground. False only once the engine is closing. (UI thread.)
    bool RunWhenFree(const WideString& waitingText, std::function<void()> work);
    // The refresh thread tries at once instead of at the next retry.
    void ReconnectNow();
    // While the connection is down, the time between tries: 1, 2, 4 ... seconds, at most
    // kLongestRetry and the refresh rate; 0 while connected.
    std::chrono::milliseconds RetryDelay() const { return supervisor_.RetryDelay(); }
    static constexpr std::chrono::milliseconds kFirstRetry = ConnectionSupervisor::kFirstRetry;
    static constexpr std::chrono::milliseconds kLongestRetry = ConnectionSupervisor::kLongestRetry;
    // Where the session stands, as last told.
    SessionState State() const { return supervisor_.State(); }
    bool BackgroundCommandRunning() const { return gate_.CommandRunning(); }
    bool IsClosing() const { return closing_.load(); }
    // A filter toggle's two halves: the flag at once, then the refresh of the page.
    void FlipAsyncFilter(int filter);
    bool RefreshAsyncProcesses() { return commands_.RefreshProcessList(Tab::Async); }
    // Requests in flight at once on the main connection.
    std::size_t PipelineDepth() const override;
    // The version text of the broker's last welcome; empty before one.
    WideString BrokerVersion() const { return supervisor_.BrokerVersion(); }

    std::uint32_t RefreshRate() const { return scheduler_.Rate(); }
    WideString ServerName() const { return supervisor_.ServerName(); }
    int Port() const { return supervisor_.Port(); }
    std::int32_t ClientId() const override { return supervisor_.ClientId(); }
    WideString IdleStatusText() const;
    MonitorSettings& Settings() { return settings_; }

    ClientListPage& Clients() { return pages_.Clients(); }
    DebugMessagePage& Debug() { return pages_.Debug(); }
    PeriodicProcessPage& Periodic() { return pages_.Periodic(); }
    AsyncProcessPage& Async() { return pages_.Async(); }

  private:
    std::shared_ptr<BrokerConnection> Connection() const { return supervisor_.Connection(); }
    ExchangeClaim Claim(ExchangeKind what, std::optional<CommandId> refused, ClaimKind kind,
                        bool connect);
    void Refuse(CommandId command);
    // The first connect, logon and refresh cycle; false when the version check failed.
    bool StartUp();
    void StartRefreshThread();
    // ConnectionSupervisor::Listener
    void LayOutPages() override;
    void Notified(Packet& packet) override;
    bool Ready() const override;
    bool Closing() const override;
    // ExchangeGate::Listener
    void ClaimEnding() override;
    void ClaimEnded(ClaimKind kind, ExchangeKind what) override;
    void WaitingForClaim(const WideString& text) override;
    void CommandEnded() override;
    // ExchangeSite
    ExchangeClaim BeginExchange(ExchangeKind what, std::optional<CommandId> refused,
                                ClaimKind kind) override {
        return TryBeginExchange(what, refused, kind);
    }
    std::shared_ptr<BrokerConnection> MainConnection() const override { return Connection(); }
    // No more often than a person can read it.
    void ReportProgressOf(BrokerConnectionChannel& channel) override;
    void ShowStatus(unsigned textId) override;
    void SetStatus(const WideString& text);
    void SetIdleRate(std::uint32_t milliseconds);

    std::chrono::milliseconds ReplyTimeLimit() const;

    ViewHost& host_;
    SessionEventPublisher events_;
    std::atomic<bool> progressShown_{false};
    std::atomic<bool> startupPending_{false};
    std::unique_ptr<SettingsBackend> backend_;
    Options options_;
    // Read once, at construction: every connection the engine makes takes its values.
    const MachineSettings machine_;
    MonitorSettings settings_;
    KeptWindowState keptWindow_;
    WindowStatePart& window_;
    PageSet pages_;
    // The workers run these: declared before the workers, which end first.
    ProcessCommands commands_{*this, pages_, host_};
    DebugCommands debugCommands_{pages_.Debug(), settings_, host_};
    RefreshCycle cycle_{*this, pages_, host_, supervisor_, events_};

    mutable std::mutex idleMutex_;
    WideString idleStatusText_;
    std::atomic<bool> closing_{false};
    bool settingsSaved_ = true;
    std::atomic<bool> published_{false};

    // Declared last, each before what uses it: their threads end before anything they use.
    RefreshScheduler scheduler_;
    ConnectionSupervisor supervisor_;
    ExchangeGate gate_{*this};
    CommandStates commandStates_{pages_, settings_, scheduler_, supervisor_};
};

}  // namespace farweave
