/*
 * The monitor's main window: it builds one action per entry of the command table, then hangs those
 * actions in the menu bar and toolbar, and adds a status bar with a message pane, an exchange
 * progress bar and three key-lock panes. Every action, menu item and shortcut goes through
 * RunCommand, which asks the engine whether the command is allowed on the tab shown and either
 * acts at once or hands the work to the engine's command thread through InBackground. The engine
 * talks back through the Apply methods, since the frame is attached as the host's sink from
 * construction until destruction. Once Shutdown sets shutDown_, commands, reconnects, page layout
 * and position saving stop. The window's rectangle is restored from the session's window state and
 * written back on every move and resize.
 */
#include "ui/CMainFrame.h"

#include <algorithm>
#include <limits>

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/ProductTexts.h"
#include "app/SettingsBackend.h"
#include "app/StringId.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "ui/CAboutDlg.h"
#include "ui/CActivityDock.h"
#include "ui/CListCommands.h"
#include "ui/CMonitorView.h"
#include "ui/CPageCounts.h"
#include "ui/CValueFormatMenu.h"
#include "ui/ClientRateColumns.h"
#include "ui/Icons.h"
#include "ui/KeyIndicators.h"
#include "ui/QtText.h"
#include "ui/StandInPrompts.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// Shown by the message pane at start and whenever the engine's status text is empty.
constexpr unsigned kReadyTextId = StringId::Ready;
// The three indicator texts are read as this id plus 0, 1 and 2, so their ids must follow one
// another in the order caps, num, scroll, which is also the order of the on[] array in
// UpdateIndicators.
constexpr unsigned kFirstIndicatorId = StringId::CapsLockIndicator;  // "CAP", "NUM", "SCRL"
// The poll runs only if the key states could be read when the status bar was built.
constexpr int kIndicatorPollMs = 400;
// The first-start size shows every column of every tab at its default width.
constexpr QSize kDefaultSize(1240, 680);

using qt_texts::Text;

// The status bar shows the part of a prompt before "\n"; the part after it is a short tip.
QString StatusPrompt(int id) {
    // Without a newline indexOf gives -1 and the whole prompt is shown. With a newline at index
    // 11, left(11) keeps the first 11 characters and leaves out the newline and the tip.
    QString prompt = Text(static_cast<unsigned>(id));
    qsizetype newline = prompt.indexOf(QLatin1Char('\n'));
    return newline < 0 ? prompt : prompt.left(newline);
}

}  // namespace

CMainFrame::CMainFrame(CMonitorSession& session, QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      serverPrompt_(PromptForServer),
      pathPrompt_(PromptForProcessPath) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(Text(StringId::MonitorTitle));
    setWindowIcon(ProgramIcon());

    // Attached before anything else is built and detached in the destructor only after Shutdown,
    // so the host never keeps a pointer to a frame that has gone.
    session_.Host().AttachSink(this);
    view_ = new CMonitorView(session_.Engine(), session_.WindowState(), this);
    view_->setObjectName(QStringLiteral("MonitorView"));
    setCentralWidget(view_);

    // The actions must exist before the menus and the toolbar are built, because those fetch each
    // action by id through Action(), which gives null for an id it does not know.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    listCommands_ = new CListCommands(*this);
    new CPageCounts(*this);
    new CActivityDock(*this, session_.Backend());
    new CValueFormatMenu(*this, session_.Backend());
    ClientRateColumns::Remember(*view_->PageView(Tab::Clients), session_.Backend());

    // Goes through the batching slot rather than UpdateCommandUi, so many state changes in one
    // turn of the event loop cost one pass over the actions.
    connect(view_, &CMonitorView::commandStateChanged, this, &CMainFrame::ScheduleCommandUi);
    connect(view_, &CMonitorView::reconnectRequested, this, [this] {
        // A reconnect asked for after Shutdown is dropped.
        if (!shutDown_) {
            Engine().ReconnectNow();
        }
    });
    connect(view_, &CMonitorView::debugRowDoubleClicked, this, &CMainFrame::debugRowDoubleClicked);
    connect(view_, &CMonitorView::asyncRowDoubleClicked, this, &CMainFrame::asyncRowDoubleClicked);

    // The stored rectangle is where the last run left the window.
    const WindowPosition& stored = session_.WindowState().Position();
    // Right and bottom are stored exclusive (see StorePosition), so left 100 and right 1340 give a
    // width of 1240.
    QRect rect(stored.left, stored.top, stored.right - stored.left, stored.bottom - stored.top);
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    // The rectangle is reused only if it is not empty, a screen holds its centre, and it overlaps
    // that screen's available area, so a window last left on a monitor that is now unplugged does
    // not open off-screen.
    if (rect.width() > 0 && rect.height() > 0 && screen != nullptr &&
        screen->availableGeometry().intersects(rect)) {
        setGeometry(rect);
    } else {
        // Fallback: the first-start size, cut down to the primary screen's available area
        // (1240x680 on a 1024x600 area becomes 1024x600); the position is left to Qt.
        QSize size = FirstStartSize();
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            size = size.boundedTo(primary->availableGeometry().size());
        }
        resize(size);
    }
    // Sets the actions' enabled and checked states before Start runs.
    UpdateCommandUi();
}

QSize CMainFrame::FirstStartSize() {
    return kDefaultSize;
}

CMainFrame::~CMainFrame() {
    // Shutdown first, so any callback that arrives while the session winds down already sees
    // shutDown_.
    Shutdown();
    session_.Host().AttachSink(nullptr);
}

MonitorEngine& CMainFrame::Engine() {
    return session_.Engine();
}

QtViewHost& CMainFrame::Host() {
    return session_.Host();
}

void CMainFrame::Start() {
    view_->Start();
    UpdateCommandUi();
}

bool CMainFrame::Shutdown() {
    // Set before the session is shut down, so handlers that run during that call already see it.
    shutDown_ = true;
    if (indicatorTimer_ != nullptr) {
        indicatorTimer_->stop();
    }
    return session_.Shutdown();
}

QAction* CMainFrame::Action(int commandId) const {
    auto found = actions_.find(commandId);
    return found != actions_.end() ? found->second : nullptr;
}

QLabel* CMainFrame::IndicatorPane(int index) const {
    // Valid indices are 0 to 2; anything else gives null.
    return index >= 0 && index < 3 ? indicators_[index] : nullptr;
}

void CMainFrame::CreateActions() {
    for (const CommandInfo& command : Commands()) {
        // The command id goes in the action's data, and the triggered lambda captures it as a
        // CommandId, so each action calls RunCommand with its own command.
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(CommandName(command.id)));
        action->setData(command.id);
        if (command.menuText != nullptr) {
            action->setText(QString::fromUtf8(command.menuText));
        }
        // An empty shortcut string means no key sequence; with a window context the shortcut fires
        // anywhere in this window.
        if (command.shortcut[0] != '\0') {
            action->setShortcut(QKeySequence(QString::fromLatin1(command.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (command.icon != nullptr) {
            action->setIcon(SvgIcon(QString::fromLatin1(command.icon)));
        }
        action->setCheckable(command.checkable);
        action->setStatusTip(StatusPrompt(command.id));
        action->setToolTip(Text(static_cast<unsigned>(command.id)));
        // Images appear on the toolbar only, never beside menu text.
        action->setIconVisibleInMenu(false);
        int id = command.id;
        connect(action, &QAction::triggered, this,
                [this, command = static_cast<CommandId>(command.id)] { RunCommand(command); });
        // Accelerators work whether or not the menu bar holds the action.
        addAction(action);
        actions_[id] = action;
    }
}

void CMainFrame::FillMenu(QMenu* menu, const MenuNode& node) {
    // The states are read again each time a menu opens, so its items are right even if no batched
    // update has run yet.
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
    // A prompt shown while pointing into the menu must not outlive it.
    connect(menu, &QMenu::aboutToHide, this, &CMainFrame::RestoreStatusText);
    for (const MenuNode& item : node.items) {
        // The node encoding: no text and id 0 is a separator, text with id 0 is a submenu filled
        // recursively, and any other id is the action of that command.
        if (item.text == nullptr && item.id == 0) {
            menu->addSeparator();
        } else if (item.id == 0) {
            QMenu* submenu = menu->addMenu(QString::fromUtf8(item.text));
            FillMenu(submenu, item);
        } else {
            menu->addAction(Action(item.id));
        }
    }
}

void CMainFrame::CreateMenus() {
    for (const MenuNode& node : MenuBar()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(node.text));
        FillMenu(menu, node);
    }
}

void CMainFrame::CreateToolBar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("ToolBar"));
    toolbar_->setWindowTitle(QStringLiteral("Toolbar"));
    toolbar_->setMovable(true);
    toolbar_->setFloatable(true);
    toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // An id of 0 in the toolbar layout stands for a separator.
    for (int id : ToolbarLayout()) {
        if (id == 0) {
            toolbar_->addSeparator();
        } else {
            toolbar_->addAction(Action(id));
        }
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
    // The buttons without an image keep the size of the others.
    QSize buttonSize = toolbar_->widgetForAction(Action(kCmdChangeServer))->sizeHint();
    // These two commands always get a disabled state from HasHandler; a fixed size keeps their
    // buttons in line with the others.
    for (int id : {kCmdTraceMode, kCmdStepNext}) {
        if (QWidget* button = toolbar_->widgetForAction(Action(id))) {
            button->setFixedSize(buttonSize);
        }
    }
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    messagePane_ = new QLabel(Text(kReadyTextId), bar);
    messagePane_->setObjectName(QStringLiteral("MessagePane"));
    messagePane_->setTextFormat(Qt::PlainText);
    // A minimum of 1 lets the label shrink below its text's width, so a long message does not
    // force the status bar, and so the window, wider; the stretch of 1 gives the pane all the
    // width the permanent widgets leave.
    messagePane_->setMinimumWidth(1);
    bar->addWidget(messagePane_, 1);
    // A long refresh's replies so far, beside the status text; hidden between exchanges.
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("ExchangeProgress"));
    progress_->setMaximumWidth(160);
    progress_->setTextVisible(true);
    // The bar reads as answered over requested, for example "3 / 10".
    progress_->setFormat(QStringLiteral("%v / %m"));
    progress_->hide();
    bar->addPermanentWidget(progress_);
    for (int index = 0; index < 3; ++index) {
        auto* pane = new QLabel(bar);
        // Each pane is named after its indicator text and is given a minimum width that fits that
        // text, so it keeps its width when UpdateIndicators clears the text.
        QString text = Text(kFirstIndicatorId + static_cast<unsigned>(index));
        pane->setObjectName(text);
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 12);
        bar->addPermanentWidget(pane);
        indicators_[index] = pane;
    }
    // If the key states cannot be read at start, no timer is made and the panes stay empty;
    // otherwise they are filled at once instead of after the first interval.
    if (KeyIndicators::Query()) {
        indicatorTimer_ = new QTimer(this);
        connect(indicatorTimer_, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
        indicatorTimer_->start(kIndicatorPollMs);
        UpdateIndicators();
    }
}

// An indicator shows its text while its key is locked, like the keyboard's own lights.
void CMainFrame::UpdateIndicators() {
    std::optional<KeyIndicators::States> states = KeyIndicators::Query();
    // A failed read leaves the panes showing what they showed before.
    if (!states) {
        return;
    }
    const bool on[3] = {states->capsLock, states->numLock, states->scrollLock};
    for (int index = 0; index < 3; ++index) {
        QString text =
            on[index] ? Text(kFirstIndicatorId + static_cast<unsigned>(index)) : QString();
        // Only a changed text is written, so the 400 ms poll does not repaint panes that stay the
        // same.
        if (indicators_[index]->text() != text) {
            indicators_[index]->setText(text);
        }
    }
}

bool CMainFrame::HasHandler(int commandId) const {
    // Find and Options count as handled only once their setters have installed a function. Trace
    // mode and step next never do, and every other command counts as handled.
    switch (commandId) {
        case kCmdFind:
            return static_cast<bool>(findHandler_);
        case kCmdOptions:
            return static_cast<bool>(optionsHandler_);
        case kCmdTraceMode:
        case kCmdStepNext:
            return false;
        default:
            return true;
    }
}

// The engine's rule for the tab shown; a command whose handler is missing here is disabled
// whatever it says.
CommandState CMainFrame::QueryCommand(CommandId command) {
    if (!HasHandler(command)) {
        // A default CommandState is returned without asking the engine.
        return {};
    }
    return Engine().QueryCommand(command, view_->CurrentTab());
}

void CMainFrame::UpdateCommandUi() {
    // Does nothing after Shutdown or before the view exists.
    if (shutDown_ || view_ == nullptr) {
        return;
    }
    for (auto& [id, action] : actions_) {
        CommandState state = QueryCommand(static_cast<CommandId>(id));
        // Only changed values are written. setChecked does not emit triggered, so syncing a check
        // mark never runs a command.
        if (action->isEnabled() != state.enabled) {
            action->setEnabled(state.enabled);
        }
        if (action->isCheckable() && action->isChecked() != state.checked) {
            action->setChecked(state.checked);
        }
    }
}

// A refresh or a drag across the list changes the selection and the models many times in one
// turn of the event loop; the rules are read once, after them.
void CMainFrame::ScheduleCommandUi() {
    // At most one update is queued at a time. The flag is cleared inside the queued call before
    // the update, so a change made after it schedules a new pass. For example, 50 selection
    // changes in one turn give one UpdateCommandUi.
    if (commandUiPending_) {
        return;
    }
    commandUiPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            commandUiPending_ = false;
            UpdateCommandUi();
        },
        Qt::QueuedConnection);
}

void CMainFrame::SetFindHandler(std::function<void()> handler) {
    // Setting or clearing a handler enables or disables Find or Options at once.
    findHandler_ = std::move(handler);
    UpdateCommandUi();
}

void CMainFrame::SetOptionsHandler(std::function<void()> handler) {
    optionsHandler_ = std::move(handler);
    UpdateCommandUi();
}

void CMainFrame::SetServerPrompt(ServerPrompt prompt) {
    serverPrompt_ = std::move(prompt);
}

void CMainFrame::SetPathPrompt(PathPrompt prompt) {
    pathPrompt_ = std::move(prompt);
}

void CMainFrame::RunCommand(CommandId commandId) {
    if (shutDown_) {
        return;
    }
    MonitorEngine& engine = Engine();
    // The state is checked again here, because a shortcut can fire while the action's enabled
    // state is stale. A refused command only brings the UI up to date.
    if (!QueryCommand(commandId).enabled) {
        UpdateCommandUi();
        return;
    }
    switch (commandId) {
        case kCmdRefreshNow:
            InBackground(kCmdRefreshNow, [&engine] { engine.RefreshAll(); });
            break;
        case kCmdRateVeryFast:
        case kCmdRateFast:
        case kCmdRateNormal:
        case kCmdRateSlow:
        case kCmdRateVerySlow:
            engine.SetRefreshRate(RefreshRateOf(commandId));
            break;
        case kCmdChangeServer:
            ChangeServer();
            break;
        case kCmdDisconnect:
            // The selected id is copied into the work now, so the client is fixed even if the
            // selection changes before the background work runs. With nothing selected, nothing is
            // started.
            if (auto id = engine.Clients().SelectedClientId()) {
                InBackground(kCmdDisconnect, [this, &engine, id = *id] {
                    bool done = engine.DisconnectClient(id);
                    TellOutcome(
                        FormatText(LoadProductString(done ? StringId::ClientDisconnected
                                                          : StringId::DisconnectNotConfirmed),
                                   static_cast<unsigned>(id)));
                });
            }
            break;
        case kCmdExit:
            close();
            break;
        case kCmdFind:
            // Reaching this point means QueryCommand passed, and HasHandler allows that only when
            // the handler is set.
            findHandler_();
            break;
        case kCmdOptions:
            optionsHandler_();
            break;
        case kCmdClearMessages:
            engine.ClearMessages();
            break;
        case kCmdClearMessagesAndFile:
            engine.ClearMessagesAndFile();
            break;
        case kCmdOutputMessages:
            engine.ToggleDisplayMessages();
            break;
        case kCmdCopyLine:
            CopySelectedLine();
            break;
        case kCmdRefreshProcessList:
            // The page is the one shown when the command was given, wherever the user goes next.
            InBackground(
                kCmdRefreshProcessList,
                [&engine, page = view_->CurrentTab() == Tab::Async ? Tab::Async : Tab::Periodic] {
                    engine.RefreshProcessList(page);
                });
            break;
        case kCmdStartProcess:
            StartProcess();
            break;
        case kCmdStopProcess:
            StopSelectedProcess();
            break;
        case kCmdStopAllProcesses:
            // Asked here, before any work starts; the work runs in the background.
            if (engine.ConfirmStopAll()) {
                InBackground(kCmdStopAllProcesses, [this, &engine] {
                    bool done = engine.StopAllConfirmed();
                    TellOutcome(LoadProductString(done ? StringId::StopAllRequested
                                                       : StringId::StopAllNotConfirmed));
                });
            }
            break;
        case kCmdEnableProcess:
        case kCmdDisableProcess:
            if (auto path = engine.Periodic().SelectedPath()) {
                InBackground(commandId,
                             [&engine, path = *path, enable = commandId == kCmdEnableProcess] {
                                 engine.SetProcessEnabled(path, enable);
                             });
            }
            break;
        case kCmdEnableAllProcesses:
        case kCmdDisableAllProcesses:
            InBackground(commandId, [&engine, enable = commandId == kCmdEnableAllProcesses] {
                engine.SetAllProcessesEnabled(enable);
            });
            break;
        case kCmdFilterWaiting:
        case kCmdFilterRunning:
        case kCmdFilterFailed:
        case kCmdFilterCompleted:
            // The flag flips at once, even when the refresh that follows is refused.
            engine.FlipAsyncFilter(AsyncFilterOf(commandId));
            InBackground(commandId, [&engine] { engine.RefreshAsyncProcesses(); });
            break;
        case kCmdAbout:
            ShowAbout();
            break;
        default:
            break;
    }
    // The prompt of the item that started the command is stale now, whatever it did.
    RestoreStatusText();
    UpdateCommandUi();
}

void CMainFrame::RestoreStatusText() {
    // Only a temporary message is cleared. Clearing it lets the status bar show its normal widgets
    // again, including the message pane with the engine's text.
    if (!statusBar()->currentMessage().isEmpty()) {
        statusBar()->clearMessage();
    }
}

void CMainFrame::ChangeServer() {
    MonitorEngine& engine = Engine();
    // The current server and port fill the prompt, which may change both; a false return or a
    // missing prompt cancels.
    QString server = QString::fromStdU16String(engine.ServerName().Text());
    int port = engine.Port();
    if (!serverPrompt_ || !serverPrompt_(this, server, port)) {
        return;
    }
    // Connecting and logging on to a far or dead host may take the whole time limit. What was
    // typed is kept: an exchange under way is waited for, not a reason to refuse.
    WideString typedServer(server.toStdU16String());
    // A port of 0 is shown in the waiting text as kDefaultBrokerPort, but ChangeServer is still
    // given the 0 that was typed.
    engine.RunWhenFree(FormatText(LoadProductString(StringId::WaitingToChangeServer), typedServer,
                                  port == 0 ? kDefaultBrokerPort : port),
                       [&engine, typedServer, port] { engine.ChangeServer(typedServer, port); });
}

void CMainFrame::StartProcess() {
    // The prompt starts empty and fills in the path; a false return cancels.
    QString path;
    if (!pathPrompt_ || !pathPrompt_(this, path)) {
        return;
    }
    MonitorEngine& engine = Engine();
    WideString typedPath(path.toStdU16String());
    engine.RunWhenFree(FormatText(LoadProductString(StringId::WaitingToStartProcess), typedPath),
                       [&engine, typedPath] { engine.StartProcess(typedPath); });
}

// The process selected on the process tab shown, by its key.
void CMainFrame::StopSelectedProcess() {
    MonitorEngine& engine = Engine();
    // Any tab other than Async falls back to the periodic page's selected path.
    if (view_->CurrentTab() == Tab::Async) {
        if (auto id = engine.Async().SelectedProcessId()) {
            InBackground(kCmdStopProcess, [this, &engine, id = *id] {
                bool done = engine.StopAsyncProcess(id);
                TellOutcome(FormatText(LoadProductString(done ? StringId::AsyncStopRequested
                                                              : StringId::AsyncStopNotConfirmed),
                                       static_cast<int>(id)));
            });
        }
    } else if (auto path = engine.Periodic().SelectedPath()) {
        InBackground(kCmdStopProcess, [this, &engine, path = *path] {
            bool done = engine.StopProcess(path);
            TellOutcome(FormatText(
                LoadProductString(done ? StringId::StopRequested : StringId::StopNotConfirmed),
                path));
        });
    }
}

// After the command's last exchange has put the idle text there; nothing once closing.
void CMainFrame::TellOutcome(const WideString& text) {
    // The text is dropped while the engine is closing.
    if (!Engine().IsClosing()) {
        Host().SetStatusText(text);
    }
}

// Exchanges wait on the wire on the engine's command thread; the window goes on.
void CMainFrame::InBackground(CommandId command, std::function<void()> work) {
    Engine().RunInBackground(command, std::move(work));
}

void CMainFrame::CopySelectedLine() {
    // When the debug page gives no text, the clipboard is left as it was.
    std::optional<std::string> text = Engine().Debug().CopyText();
    if (!text) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromStdString(*text));
    }
}

void CMainFrame::ShowAbout() {
    CAboutDlg dialog(this);
    // Modal: this call returns only when the dialog closes.
    dialog.exec();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!shutDown_) {
        // Column widths are gathered only while the engine is still running.
        view_->CollectColumnWidths();
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, so geometry() already holds the new size when it is stored.
    QMainWindow::resizeEvent(event);
    StorePosition();
    if (!shutDown_) {
        Engine().LayoutPages();
    }
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    StorePosition();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only commands that have an image get it reloaded.
    if (event->type() == QEvent::PaletteChange) {
        // The images follow the palette's lightness.
        for (const CommandInfo& command : Commands()) {
            if (command.icon != nullptr) {
                if (QAction* action = Action(command.id)) {
                    action->setIcon(SvgIcon(QString::fromLatin1(command.icon)));
                }
            }
        }
    }
    // Regaining or losing focus also lays the pages out again, unless shut down or before the view
    // exists.
    if (event->type() == QEvent::ActivationChange && !shutDown_ && view_ != nullptr) {
        Engine().LayoutPages();
    }
}

// "Position" is the normal rectangle, also while the window is maximised or minimised.
void CMainFrame::StorePosition() {
    // Nothing is stored after Shutdown or before the view exists.
    if (shutDown_ || view_ == nullptr) {
        return;
    }
    bool normal =
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    // For example, a maximised window whose normal geometry is 100,50 at 1240x680 is stored as
    // left 100, top 50, right 1340, bottom 730.
    QRect rect = normal ? geometry() : normalGeometry();
    // An empty rectangle never overwrites the stored position.
    if (rect.isEmpty()) {
        return;
    }
    WindowPosition position;
    position.left = rect.left();
    position.top = rect.top();
    position.right = rect.left() + rect.width();
    position.bottom = rect.top() + rect.height();
    session_.WindowState().SetPosition(position);
}

void CMainFrame::ApplyTitle(const QString& title) {
    setWindowTitle(title);
}

void CMainFrame::ApplyStatusText(const QString& text) {
    // An empty text shows the ready text, but the signal passes on the text as given, empty or
    // not.
    messagePane_->setText(text.isEmpty() ? Text(kReadyTextId) : text);
    // What the engine says now (connection lost, refreshing) goes before any prompt.
    RestoreStatusText();
    UpdateCommandUi();
    emit statusTextApplied(text);
}

void CMainFrame::ApplyProgress(std::uint64_t answered, std::uint64_t requests) {
    // A request count of 0 means no exchange is under way, so the bar is hidden.
    if (requests == 0) {
        progress_->hide();
        return;
    }
    // QProgressBar takes ints, so both counts are capped at INT_MAX; 5,000,000,000 requests give a
    // maximum of 2147483647.
    constexpr std::uint64_t kMax = std::numeric_limits<int>::max();
    progress_->setRange(0, static_cast<int>(std::min(requests, kMax)));
    progress_->setValue(static_cast<int>(std::min(answered, kMax)));
    progress_->show();
}

void CMainFrame::ApplyPageArea(PageArea area) {
    view_->ShowPageArea(area);
    UpdateCommandUi();
}

void CMainFrame::ApplyConnectionDetail(const QString& detail) {
    view_->SetConnectionDetail(detail);
}

void CMainFrame::ApplySessionState(SessionState state) {
    // Only the Connecting state sets the view's connecting flag; every other state clears it.
    view_->SetConnecting(state == SessionState::Connecting);
}

void CMainFrame::RequestQuit() {
    session_.Quit();
}

void CMainFrame::DrainDebugMessages() {
    // Messages are not drained after Shutdown.
    if (shutDown_) {
        return;
    }
    view_->DrainDebugMessages();
    UpdateCommandUi();
}

QWidget* CMainFrame::BoxOwner() {
    return this;
}

}  // namespace farweave
