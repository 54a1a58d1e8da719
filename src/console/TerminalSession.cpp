/*
 * Runs the full-screen live view on one thread: Run opens the view, then loops on poll over the
 * host's wake descriptor, the terminal input, the resize descriptor and, when given, a stop
 * descriptor. Engine wake-ups pump the host and only mark the screen dirty, so those redraws are
 * paced by kRedrawInterval, while key presses go through TerminalState::Handle and the requests it
 * returns are carried out by Carry as engine background commands. Those commands report from other
 * threads through Tell, which queues texts under outcomeMutex_ for TakeOutcomes to move into the
 * state's message on the loop thread. Draw folds in host changes, updates the list states, gathers
 * header facts and hands a built layout to the view.
 */
#include "console/TerminalSession.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/ConsoleSnapshot.h"
#include "console/ConsoleViewHost.h"
#include "console/TerminalDetail.h"
#include "console/TerminalTexts.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/MonitorEngine.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

using Verb = ConsoleCommand::Verb;

// With nothing happening the header's "updated N s ago" still moves on.
constexpr int kIdleTickMs = 1000;

// Local wall time as HH:MM:SS for the header's refresh and last-data times; the 16-byte buffer
// holds those 8 characters and the terminator.
std::string ClockNow() {
    const std::time_t seconds = std::time(nullptr);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &fields);
    return text;
}

// The return after the switch covers a value outside the listed enumerators.
unsigned StateWord(SessionState state) {
    switch (state) {
        case SessionState::Connecting:
            return StringId::TermStateConnecting;
        case SessionState::LoggedOn:
            return StringId::TermStateLoggedOn;
        case SessionState::NoConnection:
            return StringId::TermStateNoConnection;
        case SessionState::LogonRefused:
            return StringId::TermStateLogonRefused;
        case SessionState::VersionMismatch:
            return StringId::TermStateVersionMismatch;
        case SessionState::EndedByBroker:
            return StringId::TermStateEndedByBroker;
    }
    return StringId::TermStateNoConnection;
}

using terminal_texts::Formatted;
using terminal_texts::Number;

}  // namespace

// The debug source gets the AddAtEnd setting only here, as it stands when the session is built.
TerminalSession::TerminalSession(MonitorEngine& engine, ConsoleViewHost& host, int stopFd,
                                 std::FILE* out, std::FILE* in, Tab firstTab)
    : engine_(engine),
      host_(host),
      stopFd_(stopFd),
      out_(out),
      in_(in),
      clients_(TerminalPageSource::Of(engine.Clients())),
      debug_(TerminalPageSource::Of(engine.Debug(), engine.Settings().AddAtEnd != 0)),
      periodic_(TerminalPageSource::Of(engine.Periodic())),
      async_(TerminalPageSource::Of(engine.Async())) {
    // The first tab is chosen before any key is read, so the first Draw already shows it.
    state_.ShowTab(firstTab);
}

// Run closes the view as well; this also covers a session whose Run was never called or did not
// reach its own Close.
TerminalSession::~TerminalSession() {
    view_.Close();
}

// OpenDetail and RunCommand index this by TabIndex, so the order must follow the tab indices.
TerminalState::Pages TerminalSession::Pages() const {
    return {&clients_, &debug_, &periodic_, &async_};
}

// Boxes noted while the loop ran come first, then any the host still holds; boxes_ is cleared
// after the move because a moved-from vector is not guaranteed empty, so a second call returns
// only newer boxes.
std::vector<std::string> TerminalSession::TakeBoxes() {
    std::vector<std::string> boxes = std::move(boxes_);
    for (std::string& box : host_.TakeBoxes()) {
        boxes.push_back(std::move(box));
    }
    boxes_.clear();
    return boxes;
}

TerminalSession::End TerminalSession::Run() {
    // Without a usable terminal nothing else is touched: the host's box keeping stays as it was.
    if (!view_.Open(out_, in_)) {
        return End::NoTerminal;
    }
    host_.KeepBoxes(true);
    End end = End::Quit;
    NoteChanges();
    Draw();
    const int inFd = fileno(in_);
    for (;;) {
        // With nothing pending the wait is a full idle tick; when dirty it lasts only until
        // lastDraw_ plus kRedrawInterval, e.g. a draw 30 ms ago gives 70 ms. Rounding up keeps the
        // wait from ending just before a redraw is allowed, and an overdue redraw clamps to 0.
        int timeoutMs = kIdleTickMs;
        if (dirty_) {
            const auto due = lastDraw_ + kRedrawInterval - Clock::now();
            timeoutMs = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
        }
        // The stop descriptor is last so that asking poll for 3 entries leaves it out when stopFd_
        // is negative.
        pollfd fds[4] = {{host_.WakeDescriptor(), POLLIN, 0},
                         {inFd, POLLIN, 0},
                         {view_.ResizeDescriptor(), POLLIN, 0},
                         {stopFd_, POLLIN, 0}};
        const int polled = ::poll(fds, stopFd_ >= 0 ? 4 : 3, timeoutMs);
        // An interrupted wait goes on through the loop; any other failure ends the session as a
        // lost terminal.
        if (polled < 0 && errno != EINTR) {
            end = End::TerminalGone;
            break;
        }
        // A stop signal is checked before the input, so it wins over keys still waiting.
        if (stopFd_ >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            end = End::Stopped;
            break;
        }
        // The terminal went away (an SSH connection dropped, the window closed).
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (fds[1].revents & POLLIN) == 0) {
            // A hang-up that still reports readable data does not end the session here: those keys
            // are read below, and a later poll without POLLIN ends it.
            end = End::TerminalGone;
            break;
        }
        // An engine wake-up only sets dirty_, so a burst of engine changes causes at most one draw
        // per interval.
        if (fds[0].revents != 0) {
            host_.Pump();
            if (host_.TakeDebugNudge()) {
                engine_.DrainDebugMessages();
            }
            dirty_ = true;
        }
        // Checked every round, not only after a wake-up, so a quit posted earlier is still seen.
        if (host_.QuitPosted()) {
            end = End::VersionFailed;
            break;
        }
        // Outcomes are taken every round; Tell also sets the status text, which wakes the loop.
        TakeOutcomes();
        // A resize or a handled key forces a redraw at once, ignoring the interval.
        bool now = false;
        if (fds[2].revents != 0) {
            view_.FollowResize();
            now = true;
        }
        bool quit = false;
        if ((fds[1].revents & POLLIN) != 0) {
            // Each press gets a fresh context, so a tab switch or filter change made by one press
            // holds for the next press of the same batch; a Quit drops the presses after it.
            for (const TerminalKeys::Press& press : view_.ReadKeys()) {
                const TerminalState::Request request = state_.Handle(press, MakeContext());
                if (request.kind == TerminalState::Request::Kind::Quit) {
                    quit = true;
                    break;
                }
                // Every other request goes to Carry, which ignores None.
                Carry(request);
                now = true;
            }
        }
        if (quit) {
            break;
        }
        // Redraw at once for a key or resize, when dirty and the interval has passed, or after a
        // full idle tick so "updated N s ago" keeps moving; e.g. dirty and 60 ms since the last
        // draw waits, 100 ms draws.
        const auto since = Clock::now() - lastDraw_;
        if (now || (dirty_ && since >= kRedrawInterval) ||
            since >= std::chrono::milliseconds(kIdleTickMs)) {
            Draw();
        }
    }
    // Box keeping ends and the remaining boxes are gathered before the view closes, so TakeBoxes
    // after Run returns them.
    host_.KeepBoxes(false);
    for (std::string& box : host_.TakeBoxes()) {
        boxes_.push_back(std::move(box));
    }
    view_.Close();
    return end;
}

// Connected needs both a shown page and an engine connection, the same test MakeFacts uses for the
// header.
TerminalState::Context TerminalSession::MakeContext() const {
    TerminalState::Context context;
    context.pages = Pages();
    context.connected = host_.Area() != PageArea::NoConnection && engine_.IsConnected();
    context.ownClientId = engine_.ClientId();
    // List and detail heights come from the layout for the current view height, so paging steps
    // match the rows drawn.
    context.listHeight = TerminalLayout::ListHeight(view_.Height());
    context.detailHeight = TerminalLayout::TextHeight(view_.Height());
    MonitorEngine& engine = engine_;
    context.outputToFile = engine.Settings().OutputToFile != 0;
    context.outputFile = ConsoleSnapshot::Printable(engine.Settings().OutputFileName.ToNarrow());
    context.displayMessages = engine.Settings().DisplayMessages != 0;
    return context;
}

// Called at the start of every Draw, and once more before the first.
void TerminalSession::NoteChanges() {
    const ConsoleViewHost::Tally counts = host_.Counts();
    // A cycle without a connection refreshed nothing.
    if (counts.refreshExchangesEnded != seenRefreshes_ && host_.Area() != PageArea::NoConnection) {
        seenRefreshes_ = counts.refreshExchangesEnded;
        lastRefreshText_ = ClockNow();
        lastRefreshAt_ = Clock::now();
    }
    const PageArea area = host_.Area();
    // lastDataTime_ is set only on the change from a shown page to no connection, and only after a
    // page showed once; staying disconnected keeps the first time, as seenArea_ is then no
    // connection too.
    if (area != PageArea::NoConnection) {
        everConnected_ = true;
    } else if (seenArea_ != PageArea::NoConnection && everConnected_) {
        lastDataTime_ = ClockNow();
    }
    // Any shown page turns off the state's last-data display.
    if (area != PageArea::NoConnection) {
        state_.SetLastDataShown(false);
    }
    seenArea_ = area;
    // Each box becomes the state's message, so with several the last one shows, and each is kept
    // for after the screen.
    for (std::string& box : host_.TakeBoxes()) {
        state_.SetMessage(ConsoleSnapshot::Printable(box));
        boxes_.push_back(std::move(box));
    }
}

// Until the first counted refresh lastRefreshAt_ is the clock's zero point, so secondsAgo is large
// while lastRefresh is still empty.
TerminalLayout::Facts TerminalSession::MakeFacts() {
    TerminalLayout::Facts facts;
    facts.server = ConsoleSnapshot::Printable(engine_.ServerName().ToNarrow());
    facts.port = engine_.Port();
    facts.state = LoadProductString(StateWord(host_.Counts().state)).ToNarrow();
    facts.connected = host_.Area() != PageArea::NoConnection && engine_.IsConnected();
    facts.clients = engine_.Clients().RowCount();
    facts.lastRefresh = lastRefreshText_;
    facts.secondsAgo =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - lastRefreshAt_).count();
    facts.progress = host_.ProgressText();
    facts.status = ConsoleSnapshot::Printable(host_.Status().ToNarrow());
    facts.connectionDetail = ConsoleSnapshot::Printable(host_.ConnectionText());
    facts.lastDataTime = lastDataTime_;
    return facts;
}

// NoteChanges runs before Update and Build so messages and area changes appear in this picture;
// lastDraw_ and dirty_ are reset after it, which paces the next engine-driven redraw.
void TerminalSession::Draw() {
    NoteChanges();
    state_.Update(Pages());
    const TerminalLayout::Facts facts = MakeFacts();
    view_.Draw(TerminalLayout::Build(view_.Width(), view_.Height(), facts, state_, Pages()));
    lastDraw_ = Clock::now();
    dirty_ = false;
}

void TerminalSession::Carry(const TerminalState::Request& request) {
    using Kind = TerminalState::Request::Kind;
    switch (request.kind) {
        case Kind::Refresh:
            // When the engine refuses the background command, the status line's reason becomes the
            // message instead.
            if (engine_.RunInBackground(kCmdRefreshNow, [this] { engine_.RefreshAll(); })) {
                state_.SetMessage(LoadProductString(StringId::TermRefreshing).ToNarrow());
            } else {
                state_.SetMessage(ConsoleSnapshot::Printable(host_.Status().ToNarrow()));
            }
            break;
        case Kind::Reconnect:
            // The message is set without any check of the outcome.
            engine_.ReconnectNow();
            state_.SetMessage(LoadProductString(StringId::TermReconnecting).ToNarrow());
            break;
        case Kind::Detail:
            OpenDetail(request.row);
            break;
        case Kind::Run:
            RunCommand(request.command);
            break;
        case Kind::Quit:
        case Kind::None:
            break;
    }
}

// The title is column 0 of the row; debug and async rows get their detail from the engine's pages,
// the other tabs from their list cells.
void TerminalSession::OpenDetail(int row) {
    const Tab tab = state_.ShownTab();
    const TerminalPageSource& source = *Pages()[static_cast<std::size_t>(TabIndex(tab))];
    std::vector<std::string> lines;
    switch (tab) {
        case Tab::Debug:
            lines = TerminalDetail::Message(engine_.Debug(), row);
            break;
        case Tab::Async:
            lines = TerminalDetail::Process(engine_.Async(), row);
            break;
        default:
            lines = TerminalDetail::Cells(source, row);
            break;
    }
    state_.ShowDetail(source.Text(row, 0), std::move(lines));
}

void TerminalSession::RunPageCommand(CommandId command, Tab tab) {
    MonitorEngine& engine = engine_;
    bool taken = true;
    switch (command) {
        case kCmdClearMessages:
        case kCmdClearMessagesAndFile: {
            // Count and file name are read before clearing, so the message tells how many messages
            // went and from which file.
            const int count = engine.Debug().RowCount();
            const WideString file = engine.Settings().OutputFileName;
            if (command == kCmdClearMessages) {
                engine.ClearMessages();
                state_.SetMessage(Formatted(StringId::TermCleared, count));
            } else {
                engine.ClearMessagesAndFile();
                state_.SetMessage(
                    Formatted(StringId::TermClearedWithFile, count,
                              WideString::FromUtf8(ConsoleSnapshot::Printable(file.ToNarrow()))));
            }
            return;
        }
        case kCmdOutputMessages:
            // The setting is read back after the toggle to choose between the on and off texts.
            engine.ToggleDisplayMessages();
            state_.SetMessage(Formatted(engine.Settings().DisplayMessages != 0
                                            ? StringId::TermSwitchOn
                                            : StringId::TermSwitchOff,
                                        LoadProductString(StringId::OutputMessagesPrompt)));
            return;
        case kCmdStopAllProcesses:
            // The lambda may run on another thread; it reports only through Tell, which locks
            // before queueing.
            taken = engine.RunInBackground(command, [this, &engine] {
                const bool done = engine.StopAllConfirmed();
                Tell(LoadProductString(done ? StringId::StopAllRequested
                                            : StringId::StopAllNotConfirmed)
                         .ToNarrow());
            });
            break;
        case kCmdEnableAllProcesses:
        case kCmdDisableAllProcesses: {
            const bool enable = command == kCmdEnableAllProcesses;
            taken = engine.RunInBackground(command, [this, &engine, enable] {
                const bool done = engine.SetAllProcessesEnabled(enable);
                const unsigned id = enable ? (done ? StringId::TermEnableAllRequested
                                                   : StringId::TermEnableAllNotConfirmed)
                                           : (done ? StringId::TermDisableAllRequested
                                                   : StringId::TermDisableAllNotConfirmed);
                Tell(LoadProductString(id).ToNarrow());
            });
            break;
        }
        case kCmdRefreshProcessList: {
            // The tab title is loaded now and copied into the lambda.
            const WideString title = LoadProductString(
                tab == Tab::Async ? StringId::AsyncProcessesTab : StringId::PeriodicProcessesTab);
            taken = engine.RunInBackground(command, [this, &engine, tab, title] {
                const bool done = engine.RefreshProcessList(tab);
                Tell(Formatted(done ? StringId::TermListRefreshed : StringId::TermListNotRefreshed,
                               title));
            });
            break;
        }
        case kCmdFilterWaiting:
        case kCmdFilterRunning:
        case kCmdFilterCompleted:
        case kCmdFilterFailed: {
            // The switch flips at once, as in the window, even when the refresh is refused.
            engine.FlipAsyncFilter(AsyncFilterOf(command));
            // The page's flag is read after the flip, so the message gives the new state.
            const AsyncProcessPage& page = engine.Async();
            const bool on = command == kCmdFilterWaiting   ? page.ShowsWaiting()
                            : command == kCmdFilterRunning ? page.ShowsRunning()
                            : command == kCmdFilterFailed  ? page.ShowsError()
                                                           : page.ShowsComplete();
            const std::string text = Formatted(
                on ? StringId::TermSwitchOn : StringId::TermSwitchOff, LoadProductString(command));
            // The flip has already happened; a refused refresh only adds the status reason to the
            // message.
            taken = engine.RunInBackground(command, [&engine] { engine.RefreshAsyncProcesses(); });
            state_.SetMessage(
                taken ? text : text + "  " + ConsoleSnapshot::Printable(host_.Status().ToNarrow()));
            return;
        }
        // Commands without a case here leave the message as it was.
        default:
            return;
    }
    // Refused: the engine's status line says why (another exchange holds the connection).
    state_.SetMessage(taken ? std::string()
                            : ConsoleSnapshot::Printable(host_.Status().ToNarrow()));
}

void TerminalSession::RunCommand(const TerminalState::Command& command) {
    if (command.page) {
        // Page commands are chosen by the page field, whatever the verb says.
        RunPageCommand(*command.page, command.tab);
        return;
    }
    // The source comes from the tab stored with the command.
    const TerminalPageSource& source = *Pages()[static_cast<std::size_t>(TabIndex(command.tab))];
    // Acts on the record the question named, and only while it is still listed.
    if (command.verb != Verb::Start && !source.FindKey(command.key)) {
        state_.SetMessage(Formatted(StringId::TermTargetGone, WideString::FromUtf8(command.label)));
        return;
    }
    MonitorEngine& engine = engine_;
    // Stop, Enable, Disable and Start pass the record key to the engine as a wide path.
    const WideString path = WideString::FromUtf8(command.key);
    bool taken = false;
    switch (command.verb) {
        case Verb::Disconnect: {
            // Disconnect and StopAsync turn the key into a number for the engine call and the
            // outcome text.
            const auto id = static_cast<std::uint32_t>(Number(command.key));
            taken = engine.RunInBackground(kCmdDisconnect, [this, &engine, id] {
                const bool done = engine.DisconnectClient(id);
                Tell(Formatted(
                    done ? StringId::ClientDisconnected : StringId::DisconnectNotConfirmed,
                    static_cast<unsigned>(id)));
            });
            break;
        }
        case Verb::Stop:
            taken = engine.RunInBackground(kCmdStopProcess, [this, &engine, path] {
                const bool done = engine.StopProcess(path);
                Tell(Formatted(done ? StringId::StopRequested : StringId::StopNotConfirmed, path));
            });
            break;
        case Verb::StopAsync: {
            const auto id = static_cast<std::int32_t>(Number(command.key));
            taken = engine.RunInBackground(kCmdStopProcess, [this, &engine, id] {
                const bool done = engine.StopAsyncProcess(id);
                Tell(
                    Formatted(done ? StringId::AsyncStopRequested : StringId::AsyncStopNotConfirmed,
                              static_cast<int>(id)));
            });
            break;
        }
        case Verb::Enable:
        case Verb::Disable: {
            const bool enable = command.verb == Verb::Enable;
            taken = engine.RunInBackground(
                enable ? kCmdEnableProcess : kCmdDisableProcess, [this, &engine, path, enable] {
                    const bool done = engine.SetProcessEnabled(path, enable);
                    const unsigned id = enable ? (done ? StringId::TermEnableRequested
                                                       : StringId::TermEnableNotConfirmed)
                                               : (done ? StringId::TermDisableRequested
                                                       : StringId::TermDisableNotConfirmed);
                    Tell(Formatted(id, path));
                });
            break;
        }
        case Verb::Start:
            // A typed path is never refused: it waits for an exchange under way.
            taken = engine.RunWhenFree(
                FormatText(LoadProductString(StringId::WaitingToStartProcess), path),
                [this, &engine, path] {
                    // Runs only when the connection is free; the queued text set here is what the
                    // engine shows while it waits.
                    const bool done = engine.StartProcess(path);
                    Tell(Formatted(
                        done ? StringId::TermStartRequested : StringId::TermStartNotConfirmed,
                        path));
                });
            break;
        default:
            break;
    }
    // Refused: the engine's status line says why (another exchange holds the connection).
    state_.SetMessage(taken ? std::string()
                            : ConsoleSnapshot::Printable(host_.Status().ToNarrow()));
}

// The queued copy is made printable for the screen; the status line gets the raw text.
void TerminalSession::Tell(std::string text) {
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        outcomes_.push_back(ConsoleSnapshot::Printable(text));
    }
    // As the window tells it, in the status line; that also wakes the loop.
    host_.SetStatusText(WideString::FromUtf8(text));
}

// Swapping under the lock keeps the lock short; with several outcomes in one round only the newest
// shows.
void TerminalSession::TakeOutcomes() {
    std::vector<std::string> outcomes;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        outcomes.swap(outcomes_);
    }
    if (!outcomes.empty()) {
        state_.SetMessage(outcomes.back());
        dirty_ = true;
    }
}

}  // namespace farweave
