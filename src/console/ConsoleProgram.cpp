#include "console/ConsoleProgram.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "app/FileSettingsBackend.h"
#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/ConsoleViewHost.h"
#include "console/TerminalSession.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/ListPageObserver.h"
#include "pages/PeriodicProcessPage.h"
#include "presentation/Presentations.h"
#include "session/MonitorEngine.h"

namespace farweave {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDebugTab = static_cast<std::size_t>(TabIndex(Tab::Debug));
constexpr unsigned kNoConnectionTextId = StringId::NoConnection;
// A command refused because an exchange was under way is tried again once it ended, for at
// most this long; a reply takes at most the engine's reply time limit.
constexpr auto kCommandPatience = std::chrono::seconds(35);
// Before the snapshot, an exchange under way is given this long to end.
constexpr auto kSettlePatience = std::chrono::seconds(35);

// The engine's command behind each verb, as the guard names it when it refuses it.
CommandId CommandOf(ConsoleCommand::Verb verb) {
    using Verb = ConsoleCommand::Verb;
    switch (verb) {
        case Verb::Disconnect:
            return kCmdDisconnect;
        case Verb::Start:
            return kCmdStartProcess;
        case Verb::Stop:
        case Verb::StopAsync:
            return kCmdStopProcess;
        case Verb::Enable:
            return kCmdEnableProcess;
        case Verb::Disable:
            return kCmdDisableProcess;
        case Verb::StopAll:
            return kCmdStopAllProcesses;
        case Verb::EnableAll:
            return kCmdEnableAllProcesses;
        case Verb::DisableAll:
            return kCmdDisableAllProcesses;
    }
    return kCmdRefreshNow;
}

}  // namespace

// Counts the rows the debug page adds, so the live view can print each new message once. For
// the JSON-lines stream it also takes each message's line the moment its row is inserted: a
// drain that adds more rows than the page keeps loses none of them.
class ConsoleProgram::DebugRowCounter : public ListPageObserver {
  public:
    DebugRowCounter(const DebugMessagePage& page, bool takeLines, const RowFilter& filter)
        : page_(page), list_(PresentationOf(page)), takeLines_(takeLines), filter_(filter) {}

    void RowsInserted(int first, int count) override {
        inserted += count;
        if (!takeLines_) {
            return;
        }
        // Rows added at the top stand newest first; the stream goes in order of arrival.
        std::vector<const DebugMessagePage::Message*> messages;
        for (int row = first; row < first + count; ++row) {
            const DebugMessagePage::Message* message = page_.RowMessage(row);
            if (message != nullptr && list_->Matches(filter_, row)) {
                messages.push_back(message);
            }
        }
        std::sort(messages.begin(), messages.end(),
                  [](const auto* a, const auto* b) { return a->sequence < b->sequence; });
        for (const auto* message : messages) {
            lines.push_back(ConsoleSnapshot::DebugJsonLine(*message));
        }
    }

    int inserted = 0;
    std::vector<std::string> lines;

  private:
    const DebugMessagePage& page_;
    std::unique_ptr<ListPresentation> list_;
    const bool takeLines_;
    const RowFilter& filter_;
};

ConsoleProgram::ConsoleProgram(const ConsoleOptions& options, int stopFd, std::FILE* out,
                               std::FILE* err)
    : options_(options), stopFd_(stopFd), out_(out), err_(err) {
    for (const ConsoleFilter& filter : options_.filters) {
        const int tab = TabIndex(filter.tab);
        if (tab >= 0 && tab < static_cast<int>(filters_.size())) {
            filters_[static_cast<std::size_t>(tab)] = RowFilter(filter.text, filter.column);
        }
    }
}

void ConsoleProgram::Write(const std::string& text) {
    // Nobody reads any more (a closed pipe): the live view ends as on a signal.
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
        stopped_ = true;
    }
}

void ConsoleProgram::Error(const std::string& text) {
    std::string line = "farweave-console: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

int ConsoleProgram::Run() {
    ConsoleViewHost host(options_.yes, err_);
    std::unique_ptr<SettingsBackend> backend =
        options_.settingsFile.empty()
            ? std::make_unique<FileSettingsBackend>()
            : std::make_unique<FileSettingsBackend>(options_.settingsFile);
    MonitorEngine::Options engineOptions;
    if (options_.hasServer) {
        engineOptions.commandLineServer = WideString::FromUtf8(options_.server);
        engineOptions.commandLinePort = options_.port;
    }
    // A snapshot is one refresh cycle; only the live view keeps refreshing.
    engineOptions.refreshThread = !options_.once;
    engineOptions.pipelineDepth = options_.pipelineDepth;
    MonitorEngine engine(host, std::move(backend), engineOptions);
    host_ = &host;
    engine_ = &engine;
    DebugRowCounter counter(engine.Debug(), options_.jsonLines, filters_[kDebugTab]);
    counter_ = &counter;
    engine.Debug().SetObserver(&counter);
    // The stream prints every message, also those a burst trims from the list at once.
    engine.Debug().SetReportEveryRow(options_.jsonLines);

    // The console's own choice: the tab the desktop window stored is the window's, and stays
    // as stored.
    shownTab_ = options_.tab.value_or(Tab::Clients);
    liveView_ = !options_.once;
    terminal_ = ::isatty(::fileno(out_)) != 0;
    fullScreen_ = liveView_ && terminal_ && !options_.jsonLines && !options_.plain &&
                  ::isatty(::fileno(stdin)) != 0;

    int status = RunSession();

    // No worker may wait for this thread while it joins them.
    host.BeginShutdown();
    // Reported but not counted in the exit status, which tells how the session went.
    if (!engine.Shutdown()) {
        Error(WideString(MonitorEngine::kSettingsNotSavedText).ToNarrow());
    }
    engine.Debug().SetObserver(nullptr);
    host_ = nullptr;
    engine_ = nullptr;
    counter_ = nullptr;
    return status;
}

int ConsoleProgram::RunSession() {
    engine_->Start();
    if (host_->QuitPosted()) {
        return kVersionFailed;
    }
    // The screen tells how the start-up goes: it comes up at once, not after the first refresh.
    if (fullScreen_ && options_.commands.empty()) {
        return RunFullScreen(kNoConnection);
    }
    // The start-up's refresh exchange: connect, logon and the first cycle.
    Wait wait =
        PumpUntil([this] { return host_->Counts().refreshExchangesEnded > 0; }, std::nullopt);
    // The start-up runs on the engine's thread: a failed version check may end it at any time.
    if (wait == Wait::Quit || host_->QuitPosted()) {
        return kVersionFailed;
    }
    if (wait == Wait::Stopped && !liveView_) {
        return kInterrupted;
    }

    bool loggedOn = LoggedOn();
    everLoggedOn_ = loggedOn;
    int status = loggedOn ? kSuccess : kNoConnection;
    if (!loggedOn) {
        Error("no connection to " + engine_->ServerName().ToNarrow() + ":" +
              std::to_string(engine_->Port()) +
              (options_.commands.empty() ? "" : "; no command was run"));
        // Why, as the live view and the window word it: refused, timed out, not found...
        if (const std::string why = host_->ConnectionText(); !why.empty()) {
            Error(why);
        }
    }
    for (const ConsoleCommand& command : options_.commands) {
        if (!loggedOn || stopped_) {
            break;
        }
        if (!RunCommand(command)) {
            status = kCommandFailed;
            break;
        }
    }
    if (host_->QuitPosted()) {
        return kVersionFailed;
    }

    if (fullScreen_) {
        return RunFullScreen(status);
    }
    if (liveView_) {
        return RunLiveView(status);
    }
    if (!stopped_ && options_.listenSeconds > 0) {
        auto listen = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options_.listenSeconds));
        PumpUntil(nullptr, Clock::now() + listen);
    }
    // A refresh of the refresh thread may be under way; show the lists after it.
    PumpUntil([this] { return !host_->ExchangeUnderWay(); }, Clock::now() + kSettlePatience);
    if (stopped_) {
        return kInterrupted;
    }
    if (host_->QuitPosted()) {
        return kVersionFailed;
    }
    PumpOnce(0);
    PrintSnapshot();
    return status;
}

int ConsoleProgram::RunLiveView(int status) {
    DrawLiveView();
    Wait wait = PumpUntil(nullptr, std::nullopt);
    if (wait == Wait::Quit) {
        return kVersionFailed;
    }
    if (status == kNoConnection && everLoggedOn_) {
        return kSuccess;
    }
    return status;
}

int ConsoleProgram::RunFullScreen(int status) {
    TerminalSession session(*engine_, *host_, stopFd_, out_, stdin, shownTab_);
    const TerminalSession::End end = session.Run();
    // Said after the screen is given back, where it stays readable.
    for (const std::string& box : session.TakeBoxes()) {
        std::fputs(box.c_str(), err_);
    }
    std::fflush(err_);
    if (end == TerminalSession::End::NoTerminal) {
        fullScreen_ = false;
        return RunLiveView(status);
    }
    if (end == TerminalSession::End::VersionFailed || host_->QuitPosted()) {
        return kVersionFailed;
    }
    if (LoggedOn()) {
        everLoggedOn_ = true;
    }
    // Logged on at any time: the run went as it should, whatever the state at the end.
    if (status == kNoConnection && (everLoggedOn_ || session.EverConnected())) {
        return kSuccess;
    }
    return status;
}

bool ConsoleProgram::LoggedOn() const {
    // A denied or refused logon leaves the connection open: the state tells it apart.
    return host_->Counts().state == SessionState::LoggedOn && engine_->IsConnected() &&
           engine_->ClientId() != 0;
}

ConsoleProgram::Wait ConsoleProgram::PumpUntil(const std::function<bool()>& done,
                                               std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (done && done()) {
            return Wait::Done;
        }
        if (host_->QuitPosted()) {
            return Wait::Quit;
        }
        if (stopped_) {
            return Wait::Stopped;
        }
        int timeoutMs = -1;
        if (deadline) {
            auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                return Wait::TimedOut;
            }
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeoutMs = static_cast<int>(std::min<long long>(ms, 60000));
        }
        PumpOnce(timeoutMs);
    }
}

void ConsoleProgram::PumpOnce(int timeoutMs) {
    pollfd fds[2] = {{host_->WakeDescriptor(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int count = stopFd_ >= 0 ? 2 : 1;
    if (::poll(fds, static_cast<nfds_t>(count), timeoutMs) > 0 && count == 2 &&
        (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        stopped_ = true;
    }
    host_->Pump();
    if (host_->TakeDebugNudge()) {
        DrainDebugMessages();
    }
    const ConsoleViewHost::Tally counts = host_->Counts();
    PageArea area = host_->Area();
    if (counts.exchangesEnded != drawnExchanges_ || counts.statesTold != drawnStates_ ||
        area != drawnArea_) {
        drawnExchanges_ = counts.exchangesEnded;
        drawnStates_ = counts.statesTold;
        drawnArea_ = area;
        if (LoggedOn()) {
            everLoggedOn_ = true;
        }
        if (liveView_ && liveDrawn_) {
            DrawLiveView();
        }
    }
}

void ConsoleProgram::DrainDebugMessages() {
    counter_->inserted = 0;
    counter_->lines.clear();
    engine_->DrainDebugMessages();
    if (options_.jsonLines) {
        // From the start, not only once the live view is drawn: the stream has no screen that
        // a first drawing would clear.
        for (const std::string& line : counter_->lines) {
            if (stopped_) {
                break;
            }
            Write(line);
        }
        counter_->lines.clear();
        return;
    }
    const DebugMessagePage& page = engine_->Debug();
    int added = std::min(counter_->inserted, page.RowCount());
    if (!liveView_ || !liveDrawn_ || added <= 0) {
        return;
    }
    // The newest rows are at the bottom with AddAtEnd, else at the top; print oldest first.
    bool atEnd = engine_->Settings().AddAtEnd != 0;
    std::string text;
    const std::unique_ptr<ListPresentation> list = PresentationOf(page);
    for (int i = 0; i < added; ++i) {
        int row = atEnd ? page.RowCount() - added + i : added - 1 - i;
        if (list->Matches(filters_[kDebugTab], row)) {
            text += ConsoleSnapshot::DebugLine(page, row);
        }
    }
    Write(text);
}

bool ConsoleProgram::RunCommand(const ConsoleCommand& command) {
    const auto deadline = Clock::now() + kCommandPatience;
    for (;;) {
        PumpOnce(0);
        if (!LoggedOn()) {
            Error(command.Describe() + ": not logged on");
            return false;
        }
        std::string error;
        Target target;
        if (!FindTarget(command, target, error)) {
            Error(command.Describe() + ": " + error);
            return false;
        }
        const std::uint64_t endedBefore = host_->Counts().exchangesEnded;
        host_->TakeRefusedHere();
        bool done = CallEngine(command, target);
        const std::vector<CommandId> refused = host_->TakeRefusedHere();
        if (done) {
            return true;
        }
        // Refused only when its own first exchange was: a refresh refused after it ran is no
        // reason to run it again.
        if (refused.empty() || refused.front() != CommandOf(command.verb)) {
            if (command.verb == ConsoleCommand::Verb::StopAll && !options_.yes) {
                Error(command.Describe() +
                      ": refused, the confirmation was answered No; give --yes to answer Yes");
            } else {
                Error(command.Describe() + ": failed");
            }
            return false;
        }
        // The guard refused it: another exchange was under way. Try again once it ended.
        Wait wait =
            PumpUntil([&] { return host_->Counts().exchangesEnded > endedBefore; }, deadline);
        if (wait != Wait::Done) {
            Error(command.Describe() + ": " +
                  (wait == Wait::TimedOut ? "the broker stayed busy" : "not run"));
            return false;
        }
    }
}

bool ConsoleProgram::FindTarget(const ConsoleCommand& command, Target& target, std::string& error) {
    using Verb = ConsoleCommand::Verb;
    const std::string& key = command.argument;
    switch (command.verb) {
        case Verb::Disconnect: {
            for (const ClientRecord& record : engine_->Clients().Records()) {
                if (std::to_string(record.id) == key) {
                    if (record.id == static_cast<std::uint32_t>(engine_->ClientId())) {
                        error = "the monitor does not disconnect its own session";
                        return false;
                    }
                    target.clientId = record.id;
                    return true;
                }
            }
            error = "no client with id " + key;
            return false;
        }
        case Verb::Stop:
        case Verb::Enable:
        case Verb::Disable: {
            const WideString path = WideString::FromUtf8(key);
            if (engine_->Periodic().FindRow(path)) {
                target.path = path;
                return true;
            }
            error = "no periodic process " + key;
            return false;
        }
        case Verb::StopAsync: {
            // By the record's ID, however the broker's list spells it.
            std::int32_t id = 0;
            const char* end = key.data() + key.size();
            const auto [at, failure] = std::from_chars(key.data(), end, id);
            if (failure == std::errc() && at == end && engine_->Async().FindRow(id)) {
                target.processId = id;
                return true;
            }
            error = "no asynchronous process with ID " + key;
            return false;
        }
        case Verb::Start:
            target.path = WideString::FromUtf8(key);
            return true;
        case Verb::StopAll:
        case Verb::EnableAll:
        case Verb::DisableAll:
            return true;
    }
    return false;
}

bool ConsoleProgram::CallEngine(const ConsoleCommand& command, const Target& target) {
    using Verb = ConsoleCommand::Verb;
    switch (command.verb) {
        case Verb::Disconnect:
            return engine_->DisconnectClient(target.clientId);
        case Verb::Start:
            return engine_->StartProcess(target.path);
        case Verb::Stop:
            return engine_->StopProcess(target.path);
        case Verb::StopAsync:
            return engine_->StopAsyncProcess(target.processId);
        case Verb::Enable:
            return engine_->SetProcessEnabled(target.path, true);
        case Verb::Disable:
            return engine_->SetProcessEnabled(target.path, false);
        case Verb::StopAll:
            return engine_->StopAllProcesses();
        case Verb::EnableAll:
            return engine_->SetAllProcessesEnabled(true);
        case Verb::DisableAll:
            return engine_->SetAllProcessesEnabled(false);
    }
    return false;
}

ConsoleSnapshot::Header ConsoleProgram::MakeHeader() const {
    ConsoleSnapshot::Header header;
    header.server = engine_->ServerName().ToNarrow();
    header.port = engine_->Port();
    header.connected = engine_->IsConnected();
    header.clientId = engine_->ClientId();
    header.title = host_->Title().ToNarrow();
    header.status = host_->Status().ToNarrow();
    return header;
}

ConsoleSnapshot::Pages ConsoleProgram::MakePages() const {
    return {&engine_->Clients(), &engine_->Debug(), &engine_->Periodic(), &engine_->Async()};
}

ConsoleSnapshot::Filters ConsoleProgram::MakeFilters() const {
    return {&filters_[0], &filters_[kDebugTab], &filters_[2], &filters_[3]};
}

void ConsoleProgram::PrintSnapshot() {
    if (options_.csv) {
        const auto tab = static_cast<std::size_t>(TabIndex(options_.tab.value_or(Tab::Clients)));
        Write(ConsoleSnapshot::Csv(*MakePages()[tab], &filters_[tab]));
    } else if (options_.json) {
        Write(ConsoleSnapshot::Json(MakeHeader(), MakePages(), MakeFilters()));
    } else {
        Write(ConsoleSnapshot::Text(MakeHeader(), MakePages(), options_.tab, MakeFilters()));
    }
}

void ConsoleProgram::DrawLiveView() {
    liveDrawn_ = true;
    ConsoleSnapshot::Header header = MakeHeader();
    if (options_.jsonLines) {
        if (options_.snapshots) {
            WritePageLines(header);
        }
        return;
    }
    std::string text = terminal_ ? "\x1b[H\x1b[2J" : "\n";
    text +=
        ConsoleSnapshot::Printable(header.title) + "\n" + ConsoleSnapshot::Printable(header.status);
    if (std::string progress = host_->ProgressText(); !progress.empty()) {
        text += "  [" + progress + "]";
    }
    text += "\n\n";
    if (engine_->IsConnected()) {
        const auto tab = static_cast<std::size_t>(TabIndex(shownTab_));
        text += ConsoleSnapshot::Table(*MakePages()[tab], ConsoleSnapshot::TabName(shownTab_),
                                       &filters_[tab]);
    } else {
        text += LoadProductString(kNoConnectionTextId).ToNarrow() + "\n";
        if (std::string detail = host_->ConnectionText(); !detail.empty()) {
            text += ConsoleSnapshot::Printable(detail) + "\n";
        }
    }
    Write(text);
}

void ConsoleProgram::WritePageLines(const ConsoleSnapshot::Header& header) {
    const DateTime now = DateTime::Now();
    const ConsoleSnapshot::Pages pages = MakePages();
    for (std::size_t tab = 0; tab < pages.size() && !stopped_; ++tab) {
        if (!options_.tab || *options_.tab == kTabs[tab]) {
            Write(ConsoleSnapshot::PageJsonLine(header, *pages[tab], kTabs[tab], now,
                                                &filters_[tab]));
        }
    }
}

}  // namespace farweave
