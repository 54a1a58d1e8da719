#include "session/MonitorEngine.h"

#include <algorithm>
#include <utility>
#include <vector>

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
#include "session/CommandRules.h"
#include "session/LogonExchange.h"
#include "transport/BrokerConnection.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr int kDefaultPort = kDefaultBrokerPort;
constexpr auto kEventPoll = std::chrono::milliseconds(50);

enum TextId : unsigned {
    kProductTitle = StringId::MonitorTitle,
    kCouldNotConnect = StringId::CouldNotConnect,
    kConnectionError = StringId::ConnectionError,
    kRefreshingClients = StringId::RefreshingClientList,
    kTitleFormat = StringId::MonitoringTitle,
    kIdleFormat = StringId::RefreshedEvery,
    kMinutesFormat = StringId::Minutes,
    kSecondsFormat = StringId::Seconds,
    kUnableToConnect = StringId::UnableToConnect,
    kBusyRefresh = StringId::CannotRefreshClientList,
    kRefreshingProcesses = StringId::RefreshingPeriodicList,
    kStoppingProcess = StringId::StoppingProcess,
    kStartingProcess = StringId::StartingProcess,
    kBusyProcess = StringId::CannotRefreshPeriodicList,
    kStoppingAll = StringId::StoppingAllProcesses,
    kEnablingProcess = StringId::EnablingProcess,
    kDisablingProcess = StringId::DisablingProcess,
    kEnablingAll = StringId::EnablingAllProcesses,
    kDisablingAll = StringId::DisablingAllProcesses,
    kStopAllQuestion = StringId::StopAllQuestion,
    kWarningCaption = StringId::WarningCaption,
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
      machine_(MachineSettings::Read()) {
    ApplyMachineWideSettings(machine_);
    SettingsStore(*backend_).Load(settings_, position_, sorting_, options_.commandLineServer,
                                  options_.commandLinePort);
    refreshRate_ = settings_.RefreshRate;
    activeTab_ = settings_.ActiveTab;
    serverName_ = settings_.ServerAddress;
    port_ = settings_.WinSockPort;
    connection_ = std::make_shared<BrokerConnection>(serverName_, port_);
    connection_->SetReplyTimeLimit(ReplyTimeLimit());
    connection_->SetNoDelay(machine_.noDelay);

    ClientListPage::SetSortState(sorting_.column, sorting_.ascending != 0);
    clientPage_ = std::make_unique<ClientListPage>();
    debugPage_ = std::make_unique<DebugMessagePage>(
        ListPage::StringTableTexts(),
        options_.outputFiles != nullptr ? *options_.outputFiles : FileSystem::Posix());
    periodicPage_ = std::make_unique<PeriodicProcessPage>();
    asyncPage_ = std::make_unique<AsyncProcessPage>();
    std::span<const int> widths(settings_.ColumnWidths.data(), settings_.ColumnWidths.size());
    clientPage_->SetUpColumns(widths);
    debugPage_->SetUpColumns(widths);
    periodicPage_->SetUpColumns(widths);
    asyncPage_->SetUpColumns(widths);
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

bool MonitorEngine::RunInBackground(unsigned busyTextId, std::function<void()> work) {
    if (closing_) {
        return false;
    }
    // The busy rule of every exchange, told at once rather than after a wait in the queue.
    if (retrieving_.test() || commandBusy_.exchange(true)) {
        SetStatusId(busyTextId);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        // Accepted is carried out: a refresh cycle that begins meanwhile is waited for.
        commandTasks_.push_back({std::move(work), WideString()});
        if (!commandThread_.joinable()) {
            commandStop_ = false;
            commandThread_ = std::thread([this] { CommandThreadMain(); });
        }
    }
    commandWake_.notify_all();
    return true;
}

bool MonitorEngine::RunWhenFree(const WideString& waitingText, std::function<void()> work) {
    if (closing_) {
        return false;
    }
    bool busy = retrieving_.test();
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        busy = commandBusy_.exchange(true) || busy;
        commandTasks_.push_back({std::move(work), waitingText});
        if (!commandThread_.joinable()) {
            commandStop_ = false;
            commandThread_ = std::thread([this] { CommandThreadMain(); });
        }
    }
    if (busy) {
        SetStatus(waitingText);
    }
    commandWake_.notify_all();
    return true;
}

namespace {

// The waiting text of the RunWhenFree task this thread runs; emptied once said and claimed, so
// the task's later claims wait without saying it again.
thread_local std::optional<WideString>* claimWait = nullptr;

}  // namespace

void MonitorEngine::CommandThreadMain() {
    std::unique_lock<std::mutex> lock(commandMutex_);
    for (;;) {
        commandWake_.wait(lock, [this] { return commandStop_ || !commandTasks_.empty(); });
        if (commandStop_) {
            return;
        }
        CommandTask task = std::move(commandTasks_.front());
        commandTasks_.pop_front();
        lock.unlock();
        claimWait = task.waitingText ? &task.waitingText : nullptr;
        task.work();
        claimWait = nullptr;
        lock.lock();
        if (commandTasks_.empty()) {
            commandBusy_ = false;
        }
        lock.unlock();
        host_.CommandEnded();
        lock.lock();
    }
}

bool MonitorEngine::WaitForClaim() {
    if (!claimWait->value().IsEmpty()) {
        SetStatus(claimWait->value());
    }
    bool claimed = false;
    std::unique_lock<std::mutex> lock(claimWaitMutex_);
    claimFreed_.wait(lock, [this, &claimed] {
        if (closing_) {
            return true;
        }
        claimed = !retrieving_.test_and_set();
        return claimed;
    });
    return claimed;
}

void MonitorEngine::StopCommandThread() {
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        commandStop_ = true;
    }
    commandWake_.notify_all();
    // A task waiting for the claim gives up: closing_ is set.
    { std::lock_guard<std::mutex> lock(claimWaitMutex_); }
    claimFreed_.notify_all();
    if (commandThread_.joinable()) {
        commandThread_.join();
    }
}

std::size_t MonitorEngine::PipelineDepth() const {
    return options_.pipelineDepth ? MachineSettings::ClampPipelineDepth(*options_.pipelineDepth)
                                  : machine_.pipelineDepth;
}

MonitorEngine::~MonitorEngine() {
    Shutdown();
}

void MonitorEngine::Start() {
    // Stored filter states that differ from the page's are toggled once.
    const std::int32_t stored[4] = {settings_.WaitFilter, settings_.RunFilter,
                                    settings_.ErrorFilter, settings_.CompleteFilter};
    for (int filter = 0; filter < 4; ++filter) {
        // Only -1 (nothing stored) and 1 leave a filter on; any other value turns it off.
        bool shown = stored[filter] == -1 || stored[filter] == 1;
        if (shown != AsyncFilterState(filter)) {
            ToggleAsyncFilterState(filter);
        }
    }
    if (!ConnectSession(false)) {
        return;
    }
    // The start-up refresh below is the first cycle: the thread's first one waits a period, so
    // the two never race for the claim.
    firstCycleWaits_ = true;
    if (options_.refreshThread) {
        SetRefreshRate(settings_.RefreshRate);
        if (!refreshThread_.joinable()) {
            return;
        }
    } else {
        SetIdleRate(settings_.RefreshRate);
    }
    published_ = true;
    RefreshAll();
}

bool MonitorEngine::Shutdown() {
    if (closing_.exchange(true)) {
        return settingsSaved_;
    }
    AsyncFilterStates filters;
    filters.waiting = asyncPage_->ShowsWaiting();
    filters.running = asyncPage_->ShowsRunning();
    filters.error = asyncPage_->ShowsError();
    filters.complete = asyncPage_->ShowsComplete();
    sorting_.column = ClientListPage::SortColumn();
    sorting_.ascending = ClientListPage::SortAscending() ? 1 : 0;
    settingsSaved_ = SettingsStore(*backend_).Save(settings_, position_, sorting_, filters);
    // An exchange waiting on a silent broker ends now, not at its time limit.
    if (auto connection = Connection()) {
        connection->Shutdown();
    }
    StopCommandThread();
    StopRefreshThread();
    StopEventThread();
    return settingsSaved_;
}

std::shared_ptr<BrokerConnection> MonitorEngine::Connection() const {
    std::lock_guard<std::mutex> lock(connectionPointerMutex_);
    return connection_;
}

WideString MonitorEngine::ServerName() const {
    std::lock_guard<std::mutex> lock(connectionPointerMutex_);
    return serverName_;
}

int MonitorEngine::Port() const {
    std::lock_guard<std::mutex> lock(connectionPointerMutex_);
    return port_;
}

WideString MonitorEngine::IdleStatusText() const {
    std::lock_guard<std::mutex> lock(idleMutex_);
    return idleStatusText_;
}

void MonitorEngine::SetStatus(const WideString& text) {
    host_.SetStatusText(text);
}

void MonitorEngine::SetStatusId(unsigned id) {
    host_.SetStatusText(LoadProductString(id));
}

bool MonitorEngine::IsConnected() const {
    auto connection = Connection();
    return connection && connection->IsConnected();
}

LogonExchange::Outcome MonitorEngine::LogOn(BrokerConnection& connection, WideString& errorText) {
    LogonExchange::Result result = LogonExchange::Run(connection, serverName_, port_);
    if (result.clientId) {
        clientId_ = *result.clientId;
        std::lock_guard<std::mutex> lock(connectionPointerMutex_);
        brokerVersion_ = result.brokerVersion;
    }
    if (result.outcome == LogonExchange::Outcome::VersionFailed) {
        host_.ShowMessageBox(result.text, LoadProductString(kProductTitle), BoxIcon::None,
                             BoxButtons::Ok, false);
        host_.PostQuit();
    } else {
        errorText = std::move(result.text);
    }
    return result.outcome;
}

bool MonitorEngine::ConnectSession(bool force) {
    auto connection = Connection();
    if (!connection) {
        return false;
    }
    if (!force && connection->IsConnected()) {
        return true;
    }
    if (force) {
        connection->Close();
    }
    WideString errorText;
    connection->ClearErrorFlag();
    if (connection->Connect()) {
        if (LogOn(*connection, errorText) == LogonExchange::Outcome::VersionFailed) {
            return false;
        }
        if (!errorText.IsEmpty()) {
            host_.ShowMessageBox(errorText, LoadProductString(kConnectionError), BoxIcon::Stop,
                                 BoxButtons::Ok, true);
        }
    }
    LayoutPages();
    StopEventThread();
    // An end the old session's notifications asked for is not this session's to carry out.
    endSessionPending_ = false;
    // A logon that ended with the connection has no session to listen to, and the old id must
    // not greet a restarted broker, which may have given it to another session. A refused
    // logon keeps its connection and listens with the id it had.
    if (connection->IsConnected()) {
        StartEventThread();
    }
    return true;
}

MonitorEngine::ExchangeClaim::ExchangeClaim(MonitorEngine& engine,
                                            std::unique_lock<std::mutex> lock, ClaimKind kind)
    : engine_(&engine), lock_(std::move(lock)), kind_(kind) {}

MonitorEngine::ExchangeClaim::ExchangeClaim(ExchangeClaim&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)),
      lock_(std::move(other.lock_)),
      kind_(other.kind_) {}

MonitorEngine::ExchangeClaim& MonitorEngine::ExchangeClaim::operator=(
    ExchangeClaim&& other) noexcept {
    if (this != &other) {
        End();
        engine_ = std::exchange(other.engine_, nullptr);
        lock_ = std::move(other.lock_);
        kind_ = other.kind_;
    }
    return *this;
}

MonitorEngine::ExchangeClaim::~ExchangeClaim() {
    End();
}

void MonitorEngine::ExchangeClaim::End() {
    MonitorEngine* engine = std::exchange(engine_, nullptr);
    if (engine == nullptr) {
        return;
    }
    engine->EndSessionIfAsked();
    if (lock_.owns_lock()) {
        lock_.unlock();
    }
    engine->retrieving_.clear();
    if (engine->reconnectAfterClaim_.exchange(false)) {
        engine->ReconnectNow();
    }
    if (engine->progressShown_.exchange(false)) {
        engine->host_.ShowProgress(0, 0);
    }
    if (kind_ == ClaimKind::Session) {
        engine->SetStatus(engine->IdleStatusText());
    }
    // Woken after the idle text, so a waiting command's progress text comes after it.
    { std::lock_guard<std::mutex> lock(engine->claimWaitMutex_); }
    engine->claimFreed_.notify_all();
}

MonitorEngine::ExchangeClaim MonitorEngine::TryBeginExchange(int busyTextId, ClaimKind kind) {
    if (!Connection()) {
        return {};
    }
    if (retrieving_.test_and_set()) {
        if (claimWait == nullptr) {
            if (busyTextId != -1) {
                SetStatusId(static_cast<unsigned>(busyTextId));
            }
            return {};
        }
        if (!WaitForClaim()) {
            return {};
        }
    }
    if (claimWait != nullptr) {
        claimWait->emplace();
    }
    ExchangeClaim claim(*this, std::unique_lock<std::mutex>(exchangeMutex_), kind);
    EndSessionIfAsked();
    if (kind == ClaimKind::Session) {
        auto connection = Connection();
        if (!connection->IsConnected() || connection->IsBroken()) {
            ConnectSession(true);
        }
        if (!connection->IsConnected()) {
            SetStatus(FormatText(LoadProductString(kUnableToConnect), ServerName()));
        }
    }
    return claim;
}

// The broker ended our session while an exchange ran; close now that none does.
void MonitorEngine::EndSessionIfAsked() {
    if (!endSessionPending_.exchange(false)) {
        return;
    }
    if (auto connection = Connection()) {
        connection->Close();
    }
    // The broker ended the session, it did not go away: no "could not connect" title, and the
    // refresh thread tries again at once.
    LayoutPages(false);
    // Asked for once the claim this runs under is released: a refresh thread woken now would
    // find the exchange still claimed, give up with the busy text and wait a whole interval.
    reconnectAfterClaim_ = true;
}

void MonitorEngine::RefreshAll() {
    ExchangeClaim claim = TryBeginExchange(kBusyRefresh);
    if (!claim) {
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    SetStatusId(kRefreshingClients);
    auto connection = Connection();
    BrokerConnectionChannel channel(*connection, PipelineDepth());
    ReportProgressOf(channel);
    const bool connectedAtStart = channel.IsConnected();
    std::int32_t clientId = clientId_;
    RefreshingPage* const pages[] = {clientPage_.get(), periodicPage_.get(), asyncPage_.get()};
    std::vector<RefreshingPage::Applier> fetched;
    std::size_t firstBroken = std::size(pages);
    bool clientsAnswered = false;
    for (RefreshingPage* page : pages) {
        // Once closing, the client list still completes its title; nothing more is asked.
        if (page != pages[0] && closing_) {
            break;
        }
        // Requests travel on this thread; rows change only on the UI thread.
        fetched.push_back(page->FetchRefresh(channel, clientId));
        const bool intact = connection->IsConnected() && !connection->IsBroken();
        if (page == pages[0]) {
            clientsAnswered = intact;
        }
        if (connectedAtStart && !intact && firstBroken == std::size(pages)) {
            firstBroken = fetched.size() - 1;
        }
    }
    // The wire failed (not one reply of the wrong kind): find out now whether the broker is
    // there, rather than show a healthy-looking page until the next cycle.
    if (!closing_ && (!connection->IsConnected() || connection->IsBroken())) {
        ConnectSession(true);
    }
    // A broker that went away leaves the rows it sent last, to be read while it is gone; one
    // that is there again gets the page's failure as usual.
    const bool brokerGone = !connection->IsConnected();
    for (std::size_t index = 0; index < fetched.size(); ++index) {
        if (brokerGone && index >= firstBroken) {
            break;
        }
        host_.RunOnUi([&] { fetched[index](); });
        // A count is a broker's answer: a list we could not ask for is no "0 client(s)".
        if (index == 0 && clientsAnswered) {
            host_.SetTitle(FormatText(LoadProductString(kTitleFormat),
                                      LoadProductString(kProductTitle), clientPage_->AppliedCount(),
                                      ServerName(), Port()));
        }
    }
    NoteConnectionOutcome(connection->IsConnected(), channel.Failures() == 0);
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        lastRefresh_.duration = std::chrono::steady_clock::now() - started;
        lastRefresh_.requests = channel.RequestsSent();
        lastRefresh_.answered = connectedAtStart && channel.Failures() == 0 &&
                                connection->IsConnected() && !connection->IsBroken();
        lastRefresh_.mostOutstanding = channel.MostOutstanding();
    }
    ++refreshCycles_;
}

MonitorEngine::RefreshReport MonitorEngine::LastRefresh() const {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return lastRefresh_;
}

WideString MonitorEngine::BrokerVersion() const {
    std::lock_guard<std::mutex> lock(connectionPointerMutex_);
    return brokerVersion_;
}

void MonitorEngine::SetIdleRate(std::uint32_t milliseconds) {
    settings_.RefreshRate = milliseconds;
    refreshRate_ = milliseconds;
    std::lock_guard<std::mutex> lock(idleMutex_);
    idleStatusText_ = FormatText(LoadProductString(kIdleFormat), IntervalText(milliseconds));
}

void MonitorEngine::SetRefreshRate(std::uint32_t milliseconds) {
    SetIdleRate(milliseconds);
    if (!options_.refreshThread) {
        return;
    }
    if (refreshThread_.joinable()) {
        // The running thread takes the new rate and refreshes at once, as a new one would.
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshNow_ = true;
        refreshWake_.notify_all();
    } else {
        StartRefreshThread();
    }
}

bool MonitorEngine::IsRefreshRateChecked(std::uint32_t milliseconds) const {
    return refreshRate_.load() == milliseconds;
}

void MonitorEngine::StartRefreshThread() {
    {
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshStop_ = false;
        refreshNow_ = false;
    }
    try {
        refreshThread_ = std::thread([this] { RefreshThreadMain(); });
    } catch (const std::system_error&) {
        published_ = false;
    }
}

void MonitorEngine::StopRefreshThread() {
    {
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshStop_ = true;
        refreshWake_.notify_all();
    }
    if (refreshThread_.joinable()) {
        refreshThread_.join();
    }
}

// The refresh rate, or sooner while the connection is down and being retried.
std::chrono::milliseconds MonitorEngine::NextWait() const {
    auto wait = std::chrono::milliseconds(refreshRate_.load());
    if (const std::chrono::milliseconds retry = retryDelay_.load(); retry.count() > 0) {
        wait = std::min(wait, retry);
    }
    return wait;
}

// Until the wait from `since` is over, asked to refresh now, or stopped. The wait is looked at
// again on every wake, so a retry delay set meanwhile (a cycle that found the broker gone)
// shortens it.
void MonitorEngine::WaitForNextCycle(std::unique_lock<std::mutex>& lock,
                                     std::chrono::steady_clock::time_point since) {
    while (!refreshStop_ && !refreshNow_) {
        const auto deadline = since + NextWait();
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        refreshWake_.wait_until(lock, deadline);
    }
}

void MonitorEngine::RefreshThreadMain() {
    std::unique_lock<std::mutex> lock(refreshMutex_);
    while (!refreshStop_) {
        if (!published_) {
            // Not yet published: look again soon rather than spin.
            refreshWake_.wait_for(lock, kEventPoll);
            continue;
        }
        if (firstCycleWaits_.exchange(false)) {
            WaitForNextCycle(lock, std::chrono::steady_clock::now());
            if (refreshStop_) {
                break;
            }
        }
        refreshNow_ = false;
        lock.unlock();
        RefreshAll();
        ++refreshThreadCycles_;
        lock.lock();
        WaitForNextCycle(lock, std::chrono::steady_clock::now());
    }
}

void MonitorEngine::StartEventThread() {
    eventStop_ = false;
    eventThread_ = std::thread([this] { EventThreadMain(); });
}

void MonitorEngine::StopEventThread() {
    eventStop_ = true;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        if (eventConnection_) {
            eventConnection_->Shutdown();
        }
    }
    if (eventThread_.joinable()) {
        eventThread_.join();
    }
}

void MonitorEngine::EventThreadMain() {
    while (!published_ && !eventStop_) {
        std::this_thread::sleep_for(kEventPoll);
    }
    if (eventStop_) {
        return;
    }
    auto connection = std::make_shared<BrokerConnection>(ServerName(), Port());
    // Notifications come when the broker has something to say: no reply time limit here.
    connection->SetReplyTimeLimit(std::chrono::milliseconds(0));
    connection->SetNoDelay(machine_.noDelay);
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        if (eventStop_) {
            return;
        }
        eventConnection_ = connection;
    }
    if (connection->Connect()) {
        connection->SendInt32Raw(clientId_);
        Packet packet;
        while (!eventStop_ && connection->ReceivePacket(packet)) {
            packet.BeginRead();
            if (published_) {
                HandleNotification(packet);
            }
        }
    }
    std::lock_guard<std::mutex> lock(eventMutex_);
    connection->Close();
    eventConnection_.reset();
}

void MonitorEngine::HandleNotification(Packet& packet) {
    if (closing_) {
        return;
    }
    switch (packet.MessageType()) {
        case kSessionEnded:
            endSessionPending_ = true;
            // When no exchange runs the session ends now (claiming and releasing carries it
            // out); otherwise the holder ends it when it releases its claim.
            TryBeginExchange(-1, ClaimKind::Plain);
            break;
        case kDebugMessage:
            // Whether messages are shown is a setting of the UI thread, so it is asked there,
            // when the queue is drained.
            if (debugPage_->QueueMessage(packet)) {
                host_.DebugMessagesQueued();
            }
            break;
        default:
            break;
    }
}

DebugMessagePage::Settings MonitorEngine::DebugSettings() const {
    DebugMessagePage::Settings settings;
    settings.maxMessages = settings_.MaxMessages;
    settings.addAtEnd = settings_.AddAtEnd != 0;
    settings.filtering = static_cast<std::uint32_t>(settings_.Filtering);
    settings.outputToFile = settings_.OutputToFile != 0;
    settings.outputFileName = settings_.OutputFileName;
    return settings;
}

void MonitorEngine::DrainDebugMessages() {
    if (settings_.DisplayMessages == 0) {
        debugPage_->DiscardQueued();
    } else {
        debugPage_->DrainQueued(DebugSettings());
    }
    // Told once per output file that fails, however many lines are lost, and in the status
    // line: a box would stop the user for every file while the rows stay shown anyway.
    if (auto failed = debugPage_->TakeOutputFailure()) {
        host_.SetStatusText(FormatText(LoadProductString(StringId::OutputFileNotWritten), *failed));
    }
}

bool MonitorEngine::AsyncFilterState(int filter) const {
    switch (filter) {
        case 0:
            return asyncPage_->ShowsWaiting();
        case 1:
            return asyncPage_->ShowsRunning();
        case 2:
            return asyncPage_->ShowsError();
        default:
            return asyncPage_->ShowsComplete();
    }
}

void MonitorEngine::ToggleAsyncFilterState(int filter) {
    switch (filter) {
        case 0:
            asyncPage_->ToggleWaiting();
            break;
        case 1:
            asyncPage_->ToggleRunning();
            break;
        case 2:
            asyncPage_->ToggleError();
            break;
        default:
            asyncPage_->ToggleComplete();
            break;
    }
}

// A process command: the guard with its busy text, the progress text, the operation on the
// main connection, and the idle text again.
bool MonitorEngine::RunProcessCommand(unsigned progressId,
                                      const std::function<bool(RequestChannel&)>& operation) {
    ExchangeClaim claim = TryBeginExchange(kBusyProcess);
    if (!claim) {
        return false;
    }
    SetStatusId(progressId);
    auto connection = Connection();
    BrokerConnectionChannel channel(*connection, PipelineDepth());
    ReportProgressOf(channel);
    return operation(channel);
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
        host_.ShowProgress(answered, std::max(sent, answered));
    });
}

bool MonitorEngine::RefreshProcessList() {
    return RefreshProcessPage(settings_.ActiveTab == TabIndex(Tab::Async));
}

bool MonitorEngine::ApplyOnUi(const RefreshingPage::Applier& apply) {
    // Rows change only on the UI thread, wherever the exchange ran.
    bool applied = false;
    host_.RunOnUi([&] { applied = apply(); });
    return applied;
}

bool MonitorEngine::RefreshProcessPage(bool onAsync) {
    return RunProcessCommand(kRefreshingProcesses, [&](RequestChannel& channel) {
        RefreshingPage& page = onAsync ? static_cast<RefreshingPage&>(*asyncPage_)
                                       : static_cast<RefreshingPage&>(*periodicPage_);
        bool done = ApplyOnUi(page.FetchRefresh(channel, clientId_));
        if (!done) {
            channel.Close();
        }
        return done;
    });
}

bool MonitorEngine::OperateThenRefresh(RequestChannel& channel, const WideString& path,
                                       int operation) {
    if (!PeriodicProcessPage::Operate(channel, path,
                                      static_cast<PeriodicProcessPage::Operation>(operation))) {
        return false;
    }
    ApplyOnUi(periodicPage_->FetchRefresh(channel, clientId_));
    return true;
}

bool MonitorEngine::StartProcess(const WideString& path) {
    return RunProcessCommand(kStartingProcess, [&](RequestChannel& channel) {
        return OperateThenRefresh(channel, path, PeriodicProcessPage::kStart);
    });
}

bool MonitorEngine::StopProcess(const WideString& path) {
    bool stopped = false;
    bool ran = RunProcessCommand(kStoppingProcess, [&](RequestChannel& channel) {
        stopped = OperateThenRefresh(channel, path, PeriodicProcessPage::kStop);
        return true;
    });
    if (ran) {
        RefreshProcessPage(false);
    }
    return ran && stopped;
}

bool MonitorEngine::StopAsyncProcess(std::int32_t processId) {
    bool stopped = false;
    bool ran = RunProcessCommand(kStoppingProcess, [&](RequestChannel& channel) {
        stopped = AsyncProcessPage::StopProcess(channel, processId);
        return true;
    });
    if (ran) {
        RefreshProcessPage(true);
    }
    return ran && stopped;
}

bool MonitorEngine::SetProcessEnabled(const WideString& path, bool enabled) {
    return RunProcessCommand(
        enabled ? kEnablingProcess : kDisablingProcess, [&](RequestChannel& channel) {
            return OperateThenRefresh(
                channel, path,
                enabled ? PeriodicProcessPage::kEnable : PeriodicProcessPage::kDisable);
        });
}

bool MonitorEngine::OperateOnAll(unsigned progressId, int operation) {
    return RunProcessCommand(progressId, [&](RequestChannel& channel) {
        std::optional<bool> allDone = PeriodicProcessPage::OperateOnEvery(
            channel, clientId_, static_cast<PeriodicProcessPage::Operation>(operation));
        if (!allDone) {
            return false;
        }
        ApplyOnUi(periodicPage_->FetchRefresh(channel, clientId_));
        return *allDone;
    });
}

bool MonitorEngine::ConfirmStopAll() {
    BoxAnswer answer = host_.ShowMessageBox(LoadProductString(kStopAllQuestion),
                                            LoadProductString(kWarningCaption), BoxIcon::Warning,
                                            BoxButtons::YesNo, true);
    return answer != BoxAnswer::No;
}

bool MonitorEngine::StopAllProcesses() {
    return ConfirmStopAll() && StopAllConfirmed();
}

bool MonitorEngine::StopAllConfirmed() {
    return OperateOnAll(kStoppingAll, PeriodicProcessPage::kStop);
}

bool MonitorEngine::SetAllProcessesEnabled(bool enabled) {
    return OperateOnAll(enabled ? kEnablingAll : kDisablingAll,
                        enabled ? PeriodicProcessPage::kEnable : PeriodicProcessPage::kDisable);
}

void MonitorEngine::ToggleAsyncFilter(int filter) {
    // The flag flips even when the guard then refuses the refresh.
    ToggleAsyncFilterState(filter);
    // The whole of "refresh process list", so a spoilt reply drops the connection here too.
    RefreshProcessPage(true);
}

bool MonitorEngine::DisconnectClient(std::uint32_t targetId) {
    if (targetId == static_cast<std::uint32_t>(clientId_.load())) {
        return false;
    }
    bool done = false;
    {
        // Serialised with every other exchange on the main connection: while one runs, the
        // command is refused like a refresh rather than wait for it on the UI thread.
        ExchangeClaim claim = TryBeginExchange(kBusyRefresh, ClaimKind::Plain);
        if (!claim) {
            return false;
        }
        auto connection = Connection();
        if (connection->IsConnected()) {
            BrokerConnectionChannel channel(*connection, PipelineDepth());
            done = ClientListPage::Disconnect(channel, clientId_, targetId);
        }
    }
    if (done) {
        RefreshAll();
    }
    return done;
}

void MonitorEngine::NoteConnectionOutcome(bool connected, bool answered) {
    using std::chrono::milliseconds;
    const milliseconds rate(refreshRate_.load());
    if (connected && answered) {
        retryDelay_ = milliseconds(0);
        lostAt_ = std::nullopt;
        return;
    }
    if (connected) {
        // Reconnected after a broken cycle: one more cycle soon fills the rows again.
        retryDelay_ = std::min(kFirstRetry, rate);
        lostAt_ = std::nullopt;
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshWake_.notify_all();
        return;
    }
    const auto now = std::chrono::system_clock::now();
    if (!lostAt_) {
        lostAt_ = now;
    }
    // 1, 2, 4 ... seconds, never longer than the refresh rate.
    const milliseconds last = retryDelay_.load();
    const milliseconds next = last.count() == 0 ? kFirstRetry : last * 2;
    retryDelay_ = std::min(next, rate);
    if (last.count() == 0) {
        // A refresh thread already waiting out the whole rate looks at its wait again.
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshWake_.notify_all();
    }
    if (options_.refreshThread) {
        host_.ShowConnectionLoss(*lostAt_, now + retryDelay_.load());
    } else {
        host_.ShowConnectionLoss(*lostAt_, std::nullopt);
    }
}

void MonitorEngine::ReconnectNow() {
    std::lock_guard<std::mutex> lock(refreshMutex_);
    refreshNow_ = true;
    refreshWake_.notify_all();
}

void MonitorEngine::LayoutPages() {
    LayoutPages(true);
}

void MonitorEngine::LayoutPages(bool unreachable) {
    PageArea area = PageArea::NoConnection;
    if (IsConnected()) {
        switch (activeTab_.load()) {
            case TabIndex(Tab::Debug):
                area = PageArea::Debug;
                break;
            case TabIndex(Tab::Periodic):
                area = PageArea::Periodic;
                break;
            case TabIndex(Tab::Async):
                area = PageArea::Async;
                break;
            default:
                area = PageArea::Clients;
                break;
        }
    } else if (unreachable) {
        WideString title = LoadProductString(kProductTitle);
        title.Append(WideString(u" - "));
        title.Append(FormatText(LoadProductString(kCouldNotConnect), ServerName(), Port()));
        host_.SetTitle(title);
    } else {
        host_.SetTitle(LoadProductString(kProductTitle));
    }
    host_.ShowPageArea(area);
}

void MonitorEngine::SelectTab(int index) {
    settings_.ActiveTab = index;
    activeTab_ = index;
    LayoutPages();
}

void MonitorEngine::CollectColumnWidths() {
    ListPage* pages[4] = {clientPage_.get(), debugPage_.get(), periodicPage_.get(),
                          asyncPage_.get()};
    std::size_t slot = 0;
    for (ListPage* page : pages) {
        for (int column = 0; column < page->ColumnCount() && slot < settings_.ColumnWidths.size();
             ++column) {
            settings_.ColumnWidths[slot++] = page->ColumnWidth(column);
        }
    }
    clientPage_->ClearList();
}

bool MonitorEngine::ChangeServer(const WideString& server, int port) {
    {
        // Replacing the connection must not cut into an exchange: take the claim like a command.
        ExchangeClaim claim = TryBeginExchange(kBusyRefresh, ClaimKind::Plain);
        if (!claim) {
            return false;
        }
        // The window's thread owns the rows; a command runs this on its own thread.
        host_.RunOnUi([this] { debugPage_->ClearList(); });
        auto replacement =
            std::make_shared<BrokerConnection>(server, port == 0 ? kDefaultPort : port);
        replacement->SetReplyTimeLimit(ReplyTimeLimit());
        replacement->SetNoDelay(machine_.noDelay);
        std::shared_ptr<BrokerConnection> old;
        {
            std::lock_guard<std::mutex> lock(connectionPointerMutex_);
            old = std::move(connection_);
            connection_ = replacement;
            serverName_ = server;
            port_ = port == 0 ? kDefaultPort : port;
        }
        old.reset();
        endSessionPending_ = false;
        // A far or silent host may take the whole time limit: say what the window waits for.
        SetStatus(FormatText(WideString(u"Connecting to %s:%d..."), server, port_));
        ConnectSession(false);
    }
    RefreshAll();
    return true;
}

bool MonitorEngine::CanRunPeriodicCommand() const {
    return settings_.ActiveTab == TabIndex(Tab::Periodic) ||
           settings_.ActiveTab == TabIndex(Tab::Async);
}

void MonitorEngine::ClearMessages() {
    debugPage_->DiscardQueued();
    debugPage_->ClearList();
}

void MonitorEngine::ClearMessagesAndFile() {
    debugPage_->DiscardQueued();
    debugPage_->ClearWithFile(settings_.OutputFileName);
}

void MonitorEngine::ToggleDisplayMessages() {
    settings_.DisplayMessages = settings_.DisplayMessages != 0 ? 0 : 1;
}

CommandState MonitorEngine::QueryCommand(unsigned command) const {
    CommandRules::Context context;
    const int tab = activeTab_.load();
    context.tab = tab >= 0 && tab < kTabCount ? static_cast<Tab>(tab) : Tab::Clients;
    const ListPage* pages[kTabCount] = {clientPage_.get(), debugPage_.get(), periodicPage_.get(),
                                        asyncPage_.get()};
    // A tab outside 0-3 selects nothing.
    context.rowSelected = tab >= 0 && tab < kTabCount && pages[tab]->SelectedCount() > 0;
    context.canDisconnect = clientPage_->CanDisconnect(clientId_);
    context.outputToFile = settings_.OutputToFile != 0;
    context.displayMessages = settings_.DisplayMessages != 0;
    context.refreshRate = refreshRate_.load();
    context.showsWaiting = asyncPage_->ShowsWaiting();
    context.showsRunning = asyncPage_->ShowsRunning();
    context.showsComplete = asyncPage_->ShowsComplete();
    context.showsError = asyncPage_->ShowsError();
    return CommandRules::Query(command, context);
}

}  // namespace farweave
