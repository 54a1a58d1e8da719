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
    kConnectingTo = StringId::ConnectingTo,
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
    SetIdleRate(settings_.RefreshRate);
    everReached_ = false;
    ShowConnecting();
    // The refresh thread connects, logs on and runs the first cycle before anything else, so
    // the caller (the window's thread) never waits on the wire.
    startupPending_ = true;
    StartRefreshThread();
    if (!refreshThread_.joinable() && startupPending_.exchange(false)) {
        StartUp();
    }
}

bool MonitorEngine::StartUp() {
    ExchangeClaim claim = Claim(-1, ClaimKind::Session, false);
    if (!claim) {
        // A command's cycle got there first and connects in its place.
        Publish();
        return true;
    }
    if (!ConnectSession(false)) {
        // The program ends: no exchange ended, and no idle text says one did.
        claim.kind_ = ClaimKind::Plain;
        return false;
    }
    Publish();
    // The connect just made is this cycle's one try: a broker that never answers costs one
    // time limit, not three.
    RunCycle(true);
    return true;
}

void MonitorEngine::Publish() {
    published_ = true;
    { std::lock_guard<std::mutex> lock(eventMutex_); }
    eventWake_.notify_all();
}

void MonitorEngine::ShowConnecting() {
    phase_ = ConnectionStatus::Phase::Connecting;
    host_.ShowPageArea(PageArea::NoConnection);
    // A far or silent host may take the whole time limit: say what the window waits for.
    SetStatus(FormatText(LoadProductString(kConnectingTo), ServerName(), Port()));
    PublishStatus(ConnectionStatus::Phase::Connecting, std::nullopt, std::nullopt);
}

void MonitorEngine::PublishStatus(ConnectionStatus::Phase phase,
                                  std::optional<ConnectionStatus::TimePoint> since,
                                  std::optional<std::chrono::milliseconds> nextTryIn) {
    ConnectionStatus status;
    status.phase = phase;
    status.server = ServerName();
    status.port = Port();
    status.reason = lastFailure_.load();
    status.since = since;
    if (nextTryIn && options_.refreshThread) {
        status.nextTry = std::chrono::system_clock::now() + *nextTryIn;
    }
    host_.ShowConnectionStatus(status);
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
    // The old session's notification connection ends with it: no loss to check for.
    eventStop_ = true;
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
    if (connection->IsConnected()) {
        everReached_ = true;
        lastFailure_ = TcpClient::Failure::None;
        notificationLostAt_ = 0;
        phase_ = ConnectionStatus::Phase::Connected;
    } else {
        lastFailure_ = connection->LastFailure();
        phase_ =
            everReached_ ? ConnectionStatus::Phase::Lost : ConnectionStatus::Phase::NeverReached;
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
    return Claim(busyTextId, kind, kind == ClaimKind::Session);
}

MonitorEngine::ExchangeClaim MonitorEngine::Claim(int busyTextId, ClaimKind kind, bool connect) {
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
    if (connect) {
        auto connection = Connection();
        if (!connection->IsConnected() || connection->IsBroken()) {
            ConnectSession(true);
            claim.connectTried_ = true;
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
    phase_ = ConnectionStatus::Phase::SessionEnded;
    const auto now = std::chrono::system_clock::now();
    lostAt_ = now;
    // The next try comes with the next refresh, not at once: a session an administrator ended
    // stays ended for a while, and the no-connection page says until when.
    const std::chrono::milliseconds rate(refreshRate_.load());
    retryDelay_ = rate;
    nextTryAt_ = (std::chrono::steady_clock::now() + rate).time_since_epoch().count();
    {
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshWake_.notify_all();
    }
    LayoutPages();
    PublishStatus(ConnectionStatus::Phase::SessionEnded, now, rate);
}

void MonitorEngine::RefreshAll() {
    TryRefresh();
}

bool MonitorEngine::TryRefresh() {
    ExchangeClaim claim = TryBeginExchange(kBusyRefresh);
    if (!claim) {
        return false;
    }
    RunCycle(claim.connectTried_);
    return true;
}

void MonitorEngine::RunCycle(bool connectTried) {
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
    if (channel.PipelineDepth() > 1 && !closing_) {
        // The pages' queries share the wire: every list goes out in the first round trip.
        std::vector<std::unique_ptr<RefreshingPage::Refresh>> refreshes;
        std::vector<RefreshQuery*> queries;
        for (RefreshingPage* page : pages) {
            refreshes.push_back(page->BeginRefresh(clientId, true));
            queries.push_back(&refreshes.back()->Query());
        }
        const std::size_t firstFailed = connectedAtStart ? channel.RunQueries(queries) : 0;
        for (const auto& refresh : refreshes) {
            fetched.push_back(refresh->Finish(channel, connectedAtStart));
        }
        const bool intact = connection->IsConnected() && !connection->IsBroken();
        clientsAnswered = intact || firstFailed > 0;
        if (connectedAtStart && !intact) {
            firstBroken = firstFailed;
        }
    } else {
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
    }
    // The wire failed (not one reply of the wrong kind): find out now whether the broker is
    // there, rather than show a healthy-looking page until the next cycle. One try a cycle: a
    // host slow to fail costs one time limit, not two.
    if (!closing_ && (!connection->IsConnected() || connection->IsBroken())) {
        if (connectTried) {
            StopEventThread();
            connection->Close();
            lastFailure_ = connection->LastFailure();
            phase_ = everReached_ ? ConnectionStatus::Phase::Lost
                                  : ConnectionStatus::Phase::NeverReached;
            LayoutPages();
        } else {
            ConnectSession(true);
        }
    }
    // A broker that went away leaves the rows it sent last, to be read while it is gone; one
    // that is there again gets the page's failure as usual.
    const bool brokerGone = !connection->IsConnected();
    for (std::size_t index = 0; index < fetched.size(); ++index) {
        if (brokerGone && index >= firstBroken) {
            break;
        }
        host_.RunOnUi([&] { fetched[index](); });
    }
    // A count is a broker's answer: a list we could not ask for is no "0 client(s)". A list that
    // was emptied by its failure while the broker is there says 0, never the old count.
    if (!fetched.empty() && !brokerGone && !connection->IsBroken() &&
        (clientsAnswered || firstBroken == 0)) {
        host_.SetTitle(FormatText(LoadProductString(kTitleFormat), LoadProductString(kProductTitle),
                                  clientPage_->AppliedCount(), ServerName(), Port()));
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

void MonitorEngine::TryNoLaterThan(std::chrono::steady_clock::time_point at) {
    const auto ticks = at.time_since_epoch().count();
    auto current = nextTryAt_.load();
    while ((current == 0 || current > ticks) && !nextTryAt_.compare_exchange_weak(current, ticks)) {
    }
    std::lock_guard<std::mutex> lock(refreshMutex_);
    refreshWake_.notify_all();
}

// Until the next try or one refresh interval from `since` is over, asked to refresh now, or
// stopped. The wait is looked at again on every wake, so a try set meanwhile (a cycle that
// found the broker gone, a notification connection that ended) moves it.
void MonitorEngine::WaitForNextCycle(std::unique_lock<std::mutex>& lock,
                                     std::chrono::steady_clock::time_point since) {
    using Clock = std::chrono::steady_clock;
    while (!refreshStop_ && !refreshNow_) {
        auto deadline = since + std::chrono::milliseconds(refreshRate_.load());
        if (const auto at = nextTryAt_.load(); at != 0) {
            deadline = Clock::time_point(Clock::duration(at));
        }
        if (Clock::now() >= deadline) {
            return;
        }
        refreshWake_.wait_until(lock, deadline);
    }
}

void MonitorEngine::RefreshThreadMain() {
    if (startupPending_.exchange(false) && !StartUp()) {
        // The version check failed and the program ends: nothing refreshes by itself.
        std::unique_lock<std::mutex> lock(refreshMutex_);
        refreshWake_.wait(lock, [this] { return refreshStop_; });
        return;
    }
    std::unique_lock<std::mutex> lock(refreshMutex_);
    WaitForNextCycle(lock, std::chrono::steady_clock::now());
    while (!refreshStop_) {
        if (!options_.refreshThread) {
            // A snapshot: the start-up cycle was the only one.
            refreshWake_.wait(lock, [this] { return refreshStop_; });
            break;
        }
        if (!published_) {
            // Not yet published: look again soon rather than spin.
            refreshWake_.wait_for(lock, kEventPoll);
            continue;
        }
        refreshNow_ = false;
        const auto due = nextTryAt_.exchange(0);
        lock.unlock();
        const bool ran = TryRefresh();
        if (!ran && due != 0) {
            // Another exchange held the claim; the try it was due for comes soon after.
            TryNoLaterThan(std::chrono::steady_clock::now() + kFirstRetry);
        }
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
    eventWake_.notify_all();
    if (eventThread_.joinable()) {
        eventThread_.join();
    }
}

void MonitorEngine::EventThreadMain() {
    {
        // The notification logon goes out as soon as the session is published, alongside the
        // first refresh.
        std::unique_lock<std::mutex> lock(eventMutex_);
        eventWake_.wait(lock, [this] { return published_ || eventStop_; });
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
    bool sessionEnded = false;
    if (connection->Connect()) {
        connection->SendInt32Raw(clientId_);
        Packet packet;
        while (!eventStop_ && connection->ReceivePacket(packet)) {
            packet.BeginRead();
            sessionEnded = sessionEnded || packet.MessageType() == kSessionEnded;
            if (published_) {
                HandleNotification(packet);
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        connection->Close();
        eventConnection_.reset();
    }
    if (!eventStop_ && !closing_ && !sessionEnded) {
        CheckAfterNotificationLoss();
    }
}

// The notification connection ended by itself: a broker that died closes it first, long before
// the next refresh would notice. Check the main connection now, and date a loss from here.
void MonitorEngine::CheckAfterNotificationLoss() {
    using Clock = std::chrono::steady_clock;
    auto expected = std::chrono::system_clock::rep{0};
    notificationLostAt_.compare_exchange_strong(
        expected, std::chrono::system_clock::now().time_since_epoch().count());
    // At most one such check a second, however fast a broker drops the connections it accepts.
    const auto now = Clock::now();
    const auto last = Clock::time_point(Clock::duration(lastLossCheck_.load()));
    const auto at = std::max(now, last + kFirstRetry);
    lastLossCheck_ = at.time_since_epoch().count();
    TryNoLaterThan(at);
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
    const auto steadyNow = std::chrono::steady_clock::now();
    if (connected) {
        lostAt_ = std::nullopt;
        notificationLostAt_ = 0;
        // Reconnected after a broken cycle: one more cycle soon fills the rows again.
        retryDelay_ = answered ? milliseconds(0) : std::min(kFirstRetry, rate);
        nextTryAt_ = answered ? 0 : (steadyNow + retryDelay_.load()).time_since_epoch().count();
        {
            std::lock_guard<std::mutex> lock(refreshMutex_);
            refreshWake_.notify_all();
        }
        PublishStatus(ConnectionStatus::Phase::Connected, std::nullopt, std::nullopt);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    if (!lostAt_) {
        const auto seen = notificationLostAt_.load();
        lostAt_ = seen != 0 ? ConnectionStatus::TimePoint(std::chrono::system_clock::duration(seen))
                            : now;
    }
    // 1, 2, 4 ... seconds, never longer than kLongestRetry nor the refresh rate, so a broker
    // back after a long outage is found soon.
    const milliseconds last = retryDelay_.load();
    const milliseconds next = last.count() == 0 ? kFirstRetry : last * 2;
    retryDelay_ = std::min({next, kLongestRetry, rate});
    nextTryAt_ = (steadyNow + retryDelay_.load()).time_since_epoch().count();
    {
        // A refresh thread already waiting out the whole rate looks at its wait again.
        std::lock_guard<std::mutex> lock(refreshMutex_);
        refreshWake_.notify_all();
    }
    PublishStatus(phase_.load(), everReached_ ? lostAt_ : std::nullopt, retryDelay_.load());
}

void MonitorEngine::ReconnectNow() {
    std::lock_guard<std::mutex> lock(refreshMutex_);
    refreshNow_ = true;
    refreshWake_.notify_all();
}

void MonitorEngine::LayoutPages() {
    PageArea area = PageArea::NoConnection;
    // A socket that is open while its logon still waits for the broker shows no page yet.
    if (phase_ == ConnectionStatus::Phase::Connected && IsConnected()) {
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
    } else if (phase_ != ConnectionStatus::Phase::Connecting) {
        // Before the first try has ended nothing is known yet: the title stays as it is.
        WideString title = LoadProductString(kProductTitle);
        title.Append(WideString(u" - "));
        title.Append(FormatText(LoadProductString(kCouldNotConnect), ServerName(), Port()));
        host_.SetTitle(title);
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
        // The refresh runs under the same claim, with the connect made here as its one try.
        ExchangeClaim claim = Claim(kBusyRefresh, ClaimKind::Session, false);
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
        everReached_ = false;
        lostAt_ = std::nullopt;
        notificationLostAt_ = 0;
        retryDelay_ = std::chrono::milliseconds(0);
        nextTryAt_ = 0;
        ShowConnecting();
        if (!ConnectSession(false)) {
            return true;
        }
        RunCycle(true);
    }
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
