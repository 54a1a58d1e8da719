#include "session/MonitorEngine.h"

#include "app/ProductTexts.h"
#include "app/SettingsBackend.h"
#include "app/SettingsStore.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"
#include "transport/Packet.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr int kDefaultPort = 7250;
constexpr auto kEventPoll = std::chrono::milliseconds(50);

enum StringId : unsigned {
    kProductTitle = 1050,
    kCouldNotConnect = 1209,
    kConnectionError = 1210,
    kRefreshingClients = 1215,
    kTitleFormat = 1216,
    kIdleFormat = 1217,
    kMinutesFormat = 1218,
    kSecondsFormat = 1219,
    kUnableToConnect = 1220,
    kBusyRefresh = 1221,
    kLogonDenied = 1227,
    kThreadRefused = 1228,
    kVersionDiffers = 1249,
    kNoVersionMatching = 1250,
    kRefreshingProcesses = 1317,
    kBusyProcess = 1321,
};

enum MessageType : std::uint16_t {
    kThreadFailed = 11,
    kWelcome = 15,
    kDenied = 29,
    kSessionEnded = 30,
    kDebugMessage = 44,
};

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
    : host_(host), backend_(std::move(backend)), options_(std::move(options)) {
    SettingsStore(*backend_).Load(settings_, position_, sorting_, options_.commandLineServer,
                                  options_.commandLinePort);
    refreshRate_ = settings_.RefreshRate;
    serverName_ = settings_.ServerAddress;
    port_ = settings_.WinSockPort;
    connection_ = std::make_shared<BrokerConnection>(serverName_, port_);
    connection_->SetReplyTimeLimit(options_.replyTimeout);

    clientPage_ = std::make_unique<ClientListPage>();
    debugPage_ = std::make_unique<DebugMessagePage>();
    periodicPage_ = std::make_unique<PeriodicProcessPage>();
    asyncPage_ = std::make_unique<AsyncProcessPage>();
}

MonitorEngine::~MonitorEngine() { Shutdown(); }

void MonitorEngine::Start() {
    // Stored filter states that differ from the page's are toggled once.
    const std::int32_t stored[4] = {settings_.WaitFilter, settings_.RunFilter,
                                    settings_.ErrorFilter, settings_.CompleteFilter};
    for (int filter = 0; filter < 4; ++filter) {
        if (stored[filter] != -1 && (stored[filter] != 0) != asyncPage_->FilterState(filter)) {
            asyncPage_->ToggleFilter(filter);
        }
    }
    if (ConnectSession(false)) {
        SetRefreshRate(settings_.RefreshRate);
    }
    if (refreshThread_.joinable()) {
        published_ = true;
        RefreshAll();
    }
}

void MonitorEngine::Shutdown() {
    if (closing_.exchange(true)) {
        return;
    }
    AsyncFilterStates filters;
    filters.waiting = asyncPage_->FilterState(0);
    filters.running = asyncPage_->FilterState(1);
    filters.error = asyncPage_->FilterState(2);
    filters.complete = asyncPage_->FilterState(3);
    SettingsStore(*backend_).Save(settings_, position_, sorting_, filters);
    StopRefreshThread();
    StopEventThread();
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

void MonitorEngine::SetStatus(const WideString& text) { host_.SetStatusText(text); }

void MonitorEngine::SetStatusId(unsigned id) { host_.SetStatusText(LoadProductString(id)); }

bool MonitorEngine::IsConnected() const {
    auto connection = Connection();
    return connection && connection->IsConnected();
}

MonitorEngine::Logon MonitorEngine::LogOn(BrokerConnection& connection, WideString& errorText) {
    if (!connection.SendInt32Raw(-1)) {
        errorText = FormatText(LoadProductString(kCouldNotConnect), serverName_, port_);
        return Logon::Error;
    }
    Packet reply;
    bool received = false;
    for (;;) {
        received = connection.ReceivePacket(reply);
        if (!received) {
            break;
        }
        std::uint16_t type = reply.MessageType();
        if (type == kWelcome || type == kDenied || type == kThreadFailed) {
            break;
        }
    }
    if (!received) {
        // A broker that went away or never answered is an unreachable broker, not one without
        // version matching: show the no-connection state and retry on the next refresh.
        connection.Close();
        return Logon::Error;
    }
    if (reply.MessageType() == kDenied) {
        errorText = LoadProductString(kLogonDenied);
        return Logon::Error;
    }
    if (reply.MessageType() == kThreadFailed) {
        errorText = FormatText(LoadProductString(kThreadRefused), connection.HostName());
        return Logon::Error;
    }
    clientId_ = reply.ClientId();
    WideString versionText;
    if (reply.BodyLength() > 0) {
        reply.BeginRead();
        WideString brokerVersion = ReadString(reply);
        WideString ownVersion = GetProductVersion();
        if (brokerVersion.Differs(ownVersion)) {
            versionText = FormatText(LoadProductString(kVersionDiffers), ownVersion, brokerVersion);
        }
    } else {
        versionText = FormatText(LoadProductString(kNoVersionMatching), serverName_);
    }
    if (!versionText.IsEmpty()) {
        host_.ShowMessageBox(versionText, LoadProductString(kProductTitle), BoxIcon::None,
                             BoxButtons::Ok, false);
        host_.PostQuit();
        return Logon::VersionFailed;
    }
    return Logon::Accepted;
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
        if (LogOn(*connection, errorText) == Logon::VersionFailed) {
            return false;
        }
        if (!errorText.IsEmpty()) {
            host_.ShowMessageBox(errorText, LoadProductString(kConnectionError), BoxIcon::Stop,
                                 BoxButtons::Ok, true);
        }
    }
    LayoutPages();
    StopEventThread();
    StartEventThread();
    return true;
}

bool MonitorEngine::EnsureSession(int busyMessageId) {
    if (!Connection()) {
        return false;
    }
    if (retrieving_.test_and_set()) {
        if (busyMessageId != -1) {
            SetStatusId(static_cast<unsigned>(busyMessageId));
        }
        return false;
    }
    exchangeLock_ = std::unique_lock<std::mutex>(exchangeMutex_);
    EndSessionIfAsked();
    auto connection = Connection();
    if (!connection->IsConnected() || connection->IsBroken()) {
        ConnectSession(true);
    }
    if (!connection->IsConnected()) {
        SetStatus(FormatText(LoadProductString(kUnableToConnect), ServerName()));
    }
    return true;
}

void MonitorEngine::ReleaseSession() {
    EndSessionIfAsked();
    exchangeLock_ = std::unique_lock<std::mutex>();
    retrieving_.clear();
    SetStatus(IdleStatusText());
}

// The broker ended our session while an exchange ran; close now that none does.
void MonitorEngine::EndSessionIfAsked() {
    if (!endSessionPending_.exchange(false)) {
        return;
    }
    if (auto connection = Connection()) {
        connection->Close();
    }
    LayoutPages();
}

void MonitorEngine::RefreshAll() {
    if (!EnsureSession(kBusyRefresh)) {
        return;
    }
    SetStatusId(kRefreshingClients);
    auto connection = Connection();
    std::int32_t clientId = clientId_;
    int clients = clientPage_->Refresh(*connection, clientId);
    host_.SetTitle(FormatText(LoadProductString(kTitleFormat), LoadProductString(kProductTitle),
                              clients, ServerName(), Port()));
    periodicPage_->Refresh(*connection, clientId);
    asyncPage_->Refresh(*connection, clientId);
    ReleaseSession();
}

void MonitorEngine::SetRefreshRate(std::uint32_t milliseconds) {
    settings_.RefreshRate = milliseconds;
    refreshRate_ = milliseconds;
    {
        std::lock_guard<std::mutex> lock(idleMutex_);
        idleStatusText_ = FormatText(LoadProductString(kIdleFormat), IntervalText(milliseconds));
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

void MonitorEngine::RefreshThreadMain() {
    std::unique_lock<std::mutex> lock(refreshMutex_);
    while (!refreshStop_) {
        if (!published_) {
            // Not yet published: look again soon rather than spin.
            refreshWake_.wait_for(lock, kEventPoll);
            continue;
        }
        refreshNow_ = false;
        lock.unlock();
        RefreshAll();
        lock.lock();
        auto rate = std::chrono::milliseconds(refreshRate_.load());
        refreshWake_.wait_for(lock, rate, [this] { return refreshStop_ || refreshNow_; });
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
            // When no exchange runs the session ends now; otherwise its holder ends it.
            if (!retrieving_.test_and_set()) {
                {
                    std::lock_guard<std::mutex> lock(exchangeMutex_);
                    EndSessionIfAsked();
                }
                retrieving_.clear();
            }
            break;
        case kDebugMessage:
            if (settings_.DisplayMessages != 0) {
                debugPage_->QueueMessage(packet, settings_);
                host_.DebugMessagesQueued();
            }
            break;
        default:
            break;
    }
}

void MonitorEngine::DrainDebugMessages() { debugPage_->DrainQueued(settings_); }

void MonitorEngine::LayoutPages() {
    PageArea area = PageArea::NoConnection;
    if (IsConnected()) {
        switch (settings_.ActiveTab) {
            case 1:
                area = PageArea::Debug;
                break;
            case 2:
                area = PageArea::Periodic;
                break;
            case 3:
                area = PageArea::Async;
                break;
            default:
                area = PageArea::Clients;
                break;
        }
    } else {
        WideString title = LoadProductString(kProductTitle);
        title.Append(WideString(u" - "));
        title.Append(FormatText(LoadProductString(kCouldNotConnect), ServerName(), Port()));
        host_.SetTitle(title);
    }
    host_.ShowPageArea(area);
}

void MonitorEngine::SelectTab(int index) {
    settings_.ActiveTab = index;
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
    // Replacing the connection must not cut into an exchange: take the claim like a command.
    if (retrieving_.test_and_set()) {
        SetStatusId(kBusyRefresh);
        return false;
    }
    {
        std::lock_guard<std::mutex> exchange(exchangeMutex_);
        debugPage_->ClearList();
        auto replacement = std::make_shared<BrokerConnection>(server, port == 0 ? kDefaultPort : port);
        replacement->SetReplyTimeLimit(options_.replyTimeout);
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
        ConnectSession(false);
    }
    retrieving_.clear();
    RefreshAll();
    return true;
}

bool MonitorEngine::CanRunPeriodicCommand() const {
    return settings_.ActiveTab == 2 || settings_.ActiveTab == 3;
}

}  // namespace farweave
