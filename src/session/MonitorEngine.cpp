#include "session/MonitorEngine.h"

#include <algorithm>
#include <utility>

#include "app/MachineSettings.h"
#include "app/ProductTexts.h"
#include "app/SettingsBackend.h"
#include "app/SettingsStore.h"
#include "app/StringId.h"
#include "pages/AsyncProcessPage.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/AsyncFilterSwitches.h"
#include "session/LogonExchange.h"
#include "transport/BrokerConnection.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr int kDefaultPort = kDefaultBrokerPort;

enum TextId : unsigned {
    kProductTitle = StringId::MonitorTitle,
    kCouldNotConnect = StringId::CouldNotConnect,
    kIdleFormat = StringId::RefreshedEvery,
    kMinutesFormat = StringId::Minutes,
    kSecondsFormat = StringId::Seconds,
    kUnableToConnect = StringId::UnableToConnect,
};

using protocol::kDebugMessage;
using protocol::kSessionEnded;

WideString IntervalText(std::uint32_t ms) {
    switch (ms) {
        case 5000:
        case 10000:
        case 60000:
            return FormatText(LoadProductString(kSecondsFormat), static_cast<int>(ms / 1000));
        case 300000:
        case 600000:
            return FormatText(LoadProductString(kMinutesFormat), static_cast<int>(ms / 60000));
        default:
            return WideString();
    }
}

}  // namespace

MonitorEngine::MonitorEngine(ViewHost& host, std::unique_ptr<SettingsBackend> backend,
                             Options options)
    : host_(host),
      backend_(std::move(backend)),
      options_(std::move(options)),
      machine_(MachineSettings::Read()),
      window_(options_.window != nullptr ? *options_.window : keptWindow_),
      pages_(options_.outputFiles != nullptr ? *options_.outputFiles : FileSystem::Posix()),
      scheduler_(RefreshScheduler::Work{
                     // The start-up runs on the refresh thread unless Start ran it itself.
                     [this] { return !startupPending_.exchange(false) || StartUp(); },
                     [this] { return TryRefresh(); }, [this] { return published_.load(); }},
                 options_.refreshThread),
      supervisor_(*this, host_, events_, scheduler_,
                  ConnectionSupervisor::Settings{ReplyTimeLimit(), machine_.noDelay,
                                                 options_.refreshThread}) {
    events_.Subscribe(host_);
    ApplyMachineWideSettings(machine_);
    StoredWindowState stored;
    SettingsStore(*backend_).Load(settings_, stored, options_.commandLineServer,
                                  options_.commandLinePort);
    window_.Loaded(stored);
    scheduler_.SetRate(settings_.RefreshRate);
    supervisor_.Replace(settings_.ServerAddress, settings_.WinSockPort);
    window_.AttachClients(&pages_.Clients());
}

// The 8-bit code page of tag-0 strings can be set machine-wide; an unknown name keeps the
// default rather than garble every such string.
void ApplyMachineWideSettings(const MachineSettings& machine) {
    if (machine.ansiCodePage) {
        SetAnsiCodePage(*machine.ansiCodePage);
    }
}

std::chrono::milliseconds MonitorEngine::ReplyTimeLimit() const {
    if (options_.replyTimeout) {
        return *options_.replyTimeout;
    }
    if (machine_.replyTimeLimit) {
        return *machine_.replyTimeLimit;
    }
    return TcpClient::kDefaultReplyTimeLimit;
}

bool MonitorEngine::RunInBackground(CommandId command, std::function<void()> work) {
    if (closing_) {
        return false;
    }
    bool busy = false;
    if (!gate_.RunInBackground(std::move(work), busy)) {
        if (busy) {
            Refuse(command);
        }
        return false;
    }
    return true;
}

bool MonitorEngine::RunWhenFree(const WideString& waitingText, std::function<void()> work) {
    return !closing_ && gate_.RunWhenFree(waitingText, std::move(work));
}

void MonitorEngine::WaitingForClaim(const WideString& text) {
    SetStatus(text);
}

void MonitorEngine::CommandEnded() {
    host_.CommandEnded();
}

std::size_t MonitorEngine::PipelineDepth() const {
    return options_.pipelineDepth ? MachineSettings::ClampPipelineDepth(*options_.pipelineDepth)
                                  : machine_.pipelineDepth;
}

MonitorEngine::~MonitorEngine() {
    Shutdown();
    // The window's part outlives the pages.
    window_.AttachClients(nullptr);
}

void MonitorEngine::Start() {
    AsyncFilterSwitches(pages_.Async()).Restore(settings_);
    SetIdleRate(settings_.RefreshRate);
    supervisor_.ShowConnecting();
    // The refresh thread connects, logs on and runs the first cycle before anything else, so
    // the caller (the window's thread) never waits on the wire.
    startupPending_ = true;
    StartRefreshThread();
    if (!scheduler_.Running() && startupPending_.exchange(false)) {
        StartUp();
    }
}

bool MonitorEngine::StartUp() {
    ExchangeClaim claim = Claim(ExchangeKind::Refresh, std::nullopt, ClaimKind::Session, false);
    if (!claim) {
        // A command's cycle got there first and connects in its place.
        published_ = true;
        supervisor_.WakeListener();
        return true;
    }
    if (!ConnectSession(false)) {
        // The program ends: no exchange ended, and no idle text says one did.
        claim.MakePlain();
        return false;
    }
    published_ = true;
    supervisor_.WakeListener();
    // The connect just made is this cycle's one try: a broker that never answers costs one
    // time limit, not three.
    cycle_.Run(true);
    return true;
}

void MonitorEngine::Refuse(CommandId command) {
    ShowStatus(BusyTextOf(command));
    events_.Publish(CommandRefused{command});
}

bool MonitorEngine::Shutdown() {
    if (closing_.exchange(true)) {
        return settingsSaved_;
    }
    const AsyncFilterStates filters = AsyncFilterSwitches(pages_.Async()).States();
    const StoredWindowState window = window_.ToSave();
    settingsSaved_ = SettingsStore(*backend_).Save(settings_, window, filters);
    // An exchange waiting on a silent broker ends now, not at its time limit.
    if (auto connection = Connection()) {
        connection->Shutdown();
    }
    gate_.Close();
    scheduler_.Stop();
    supervisor_.StopListening();
    return settingsSaved_;
}

WideString MonitorEngine::IdleStatusText() const {
    std::lock_guard<std::mutex> lock(idleMutex_);
    return idleStatusText_;
}

void MonitorEngine::SetStatus(const WideString& text) {
    host_.SetStatusText(text);
}

void MonitorEngine::ShowStatus(unsigned textId) {
    host_.SetStatusText(LoadProductString(textId));
}

void MonitorEngine::LayOutPages() {
    LayoutPages();
}

void MonitorEngine::Notified(Packet& packet) {
    HandleNotification(packet);
}

bool MonitorEngine::Ready() const {
    return published_.load();
}

bool MonitorEngine::Closing() const {
    return closing_.load();
}

void MonitorEngine::ClaimEnding() {
    supervisor_.EndIfAsked();
}

void MonitorEngine::ClaimEnded(ClaimKind kind, ExchangeKind what) {
    if (progressShown_.exchange(false)) {
        events_.Publish(ExchangeProgress{0, 0});
    }
    if (kind == ClaimKind::Session) {
        SetStatus(IdleStatusText());
    }
    // After every text of the exchange, so an observer that looks on finds them shown.
    events_.Publish(ExchangeEnded{what});
}

MonitorEngine::ExchangeClaim MonitorEngine::TryBeginExchange(ExchangeKind what,
                                                             std::optional<CommandId> refused,
                                                             ClaimKind kind) {
    return Claim(what, refused, kind, kind == ClaimKind::Session);
}

MonitorEngine::ExchangeClaim MonitorEngine::Claim(ExchangeKind what,
                                                  std::optional<CommandId> refused, ClaimKind kind,
                                                  bool connect) {
    if (!Connection()) {
        return {};
    }
    bool busy = false;
    ExchangeClaim claim = gate_.Take(kind, what, &busy);
    if (!claim) {
        if (busy && refused) {
            Refuse(*refused);
        }
        return {};
    }
    events_.Publish(ExchangeStarted{what});
    supervisor_.EndIfAsked();
    if (connect) {
        auto connection = Connection();
        if (!connection->IsConnected() || connection->IsBroken()) {
            ConnectSession(true);
            claim.connectTried = true;
        }
        if (!connection->IsConnected()) {
            SetStatus(FormatText(LoadProductString(kUnableToConnect), ServerName()));
        }
    }
    return claim;
}

void MonitorEngine::RefreshAll() {
    TryRefresh();
}

bool MonitorEngine::TryRefresh() {
    ExchangeClaim claim = TryBeginExchange(ExchangeKind::Refresh, kCmdRefreshNow);
    if (!claim) {
        return false;
    }
    cycle_.Run(claim.connectTried);
    return true;
}

void MonitorEngine::SetIdleRate(std::uint32_t milliseconds) {
    settings_.RefreshRate = milliseconds;
    scheduler_.SetRate(milliseconds);
    std::lock_guard<std::mutex> lock(idleMutex_);
    idleStatusText_ = FormatText(LoadProductString(kIdleFormat), IntervalText(milliseconds));
}

void MonitorEngine::SetRefreshRate(std::uint32_t milliseconds) {
    SetIdleRate(milliseconds);
    if (!options_.refreshThread) {
        return;
    }
    if (scheduler_.Running()) {
        // The running thread takes the new rate and refreshes at once, as a new one would.
        scheduler_.RefreshNow();
    } else {
        StartRefreshThread();
    }
}

void MonitorEngine::StartRefreshThread() {
    if (!scheduler_.Start()) {
        published_ = false;
    }
}

void MonitorEngine::HandleNotification(Packet& packet) {
    if (closing_) {
        return;
    }
    switch (packet.MessageType()) {
        case kSessionEnded:
            supervisor_.AskToEnd();
            // When no exchange runs the session ends now (claiming and releasing carries it
            // out); otherwise the holder ends it when it releases its claim.
            TryBeginExchange(ExchangeKind::SessionEnd, std::nullopt, ClaimKind::Plain);
            break;
        case kDebugMessage:
            // Whether messages are shown is a setting of the UI thread, so it is asked there,
            // when the queue is drained.
            if (options_.losslessMessages
                    // Gives up only when this connection or the engine ends: then no drain
                    // may come any more.
                    ? pages_.Debug().QueueMessage(
                          packet, [this] { return closing_.load() || supervisor_.Stopping(); })
                    : pages_.Debug().QueueMessage(packet)) {
                host_.DebugMessagesQueued();
            }
            break;
        default:
            break;
    }
}

void MonitorEngine::ReportProgressOf(BrokerConnectionChannel& channel) {
    // The channel lives for one exchange on this thread; so does the state the closure keeps.
    static constexpr auto kNoticeable = std::chrono::milliseconds(300);
    static constexpr auto kReadable = std::chrono::milliseconds(100);
    const auto started = std::chrono::steady_clock::now();
    channel.OnProgress([this, started, shown = std::chrono::steady_clock::time_point{}](
                           std::uint64_t sent, std::uint64_t answered) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now - started < kNoticeable || now - shown < kReadable) {
            return;
        }
        shown = now;
        progressShown_ = true;
        events_.Publish(ExchangeProgress{answered, std::max(sent, answered)});
    });
}

void MonitorEngine::ReconnectNow() {
    scheduler_.RefreshNow();
}

void MonitorEngine::LayoutPages() {
    PageArea area = PageArea::NoConnection;
    // A socket that is open while its logon still waits for the broker shows no page yet.
    const SessionState state = supervisor_.State();
    if ((state == SessionState::LoggedOn || state == SessionState::LogonRefused) && IsConnected()) {
        area = PageArea::Pages;
    } else if (state != SessionState::Connecting) {
        // Before the first try has ended nothing is known yet: the title stays as it is.
        WideString title = LoadProductString(kProductTitle);
        title.Append(WideString(u" - "));
        title.Append(FormatText(LoadProductString(kCouldNotConnect), ServerName(), Port()));
        host_.SetTitle(title);
    }
    host_.ShowPageArea(area);
}

bool MonitorEngine::ChangeServer(const WideString& server, int port) {
    {
        // Replacing the connection must not cut into an exchange: take the claim like a command.
        // The refresh runs under the same claim, with the connect made here as its one try.
        ExchangeClaim claim =
            Claim(ExchangeKind::ChangeServer, kCmdChangeServer, ClaimKind::Session, false);
        if (!claim) {
            return false;
        }
        // The window's thread owns the rows; a command runs this on its own thread.
        host_.RunOnUi([this] { pages_.Debug().ClearList(); });
        supervisor_.Replace(server, port == 0 ? kDefaultPort : port);
        supervisor_.ShowConnecting();
        if (!ConnectSession(false)) {
            return true;
        }
        cycle_.Run(true);
    }
    return true;
}

void MonitorEngine::FlipAsyncFilter(int filter) {
    AsyncFilterSwitches(pages_.Async()).Toggle(filter);
}

}  // namespace farweave
