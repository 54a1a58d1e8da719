#pragma once

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

#include "session/MonitorEngine.h"
#include "ui/CMonitorSession.h"
#include "ui/CommandTable.h"
#include "ui/QtViewHost.h"

class QAction;
class QLabel;
class QProgressBar;
class QMenu;
class QToolBar;
class QTimer;

namespace farweave {

class CListCommands;
class CMonitorView;
class SettingsBackend;

// The monitor's main window: menu, accelerators, toolbar, status bar and the monitor view.
// Every command goes to the engine through the view; the enable and check rules are read
// again when a menu opens, when the tab or a selection changes and after every exchange.
class CMainFrame : public QMainWindow, private QtViewHost::Sink {
    Q_OBJECT

  public:
    // The session outlives the frame.
    explicit CMainFrame(CMonitorSession& session, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Connects and runs the first refresh (the view's window-creation steps).
    void Start();
    // Stops the session: the host refuses blocking calls, then the engine saves the settings
    // and joins its workers. Also done by the destructor. False when the settings could not be
    // saved.
    bool Shutdown();

    // The size of a first start (nothing stored), before the screen bounds it: every column of
    // every tab shows at its default width.
    static QSize FirstStartSize();

    CMonitorView& View() { return *view_; }
    // Export, copy and filter of the list shown.
    CListCommands& ListCommands() { return *listCommands_; }
    MonitorEngine& Engine();
    QtViewHost& Host();
    QAction* Action(int commandId) const;
    QToolBar* ToolBar() const { return toolbar_; }
    QLabel* MessagePane() const { return messagePane_; }
    QLabel* IndicatorPane(int index) const;

    // Runs a command as its menu item would (nothing when it is disabled).
    void RunCommand(CommandId command);
    // Reads every enable and check rule again.
    void UpdateCommandUi();
    // The same, once, when the event loop next turns.
    void ScheduleCommandUi();

    // The dialogs that other parts of the window layer supply. A command whose handler is
    // missing is shown disabled.
    void SetFindHandler(std::function<void()> handler);
    void SetOptionsHandler(std::function<void()> handler);
    // Change server asks for the server and port; the default asks with a plain input dialog.
    using ServerPrompt = std::function<bool(QWidget* parent, QString& server, int& port)>;
    void SetServerPrompt(ServerPrompt prompt);
    // Start asks for the full path of the process.
    using PathPrompt = std::function<bool(QWidget* parent, QString& path)>;
    void SetPathPrompt(PathPrompt prompt);

  signals:
    void debugRowDoubleClicked(int row);
    void asyncRowDoubleClicked(int row);
    // Every text the engine or a command put in the message pane, however soon it was replaced.
    void statusTextApplied(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void InBackground(CommandId command, std::function<void()> work);
    // QtViewHost::Sink
    void ApplyTitle(const QString& title) override;
    void ApplyStatusText(const QString& text) override;
    void ApplyProgress(std::uint64_t answered, std::uint64_t requests) override;
    void ApplyCommandEnded() override { ScheduleCommandUi(); }
    void ApplyPageArea(PageArea area) override;
    void ApplyConnectionDetail(const QString& detail) override;
    void ApplySessionState(SessionState state) override;
    void RequestQuit() override;
    void DrainDebugMessages() override;
    QWidget* BoxOwner() override;

    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void FillMenu(QMenu* menu, const MenuNode& node);
    bool HasHandler(int commandId) const;
    CommandState QueryCommand(CommandId command);
    void StorePosition();
    void UpdateIndicators();
    // Takes a command's prompt away so that the message pane shows again.
    void RestoreStatusText();
    void ChangeServer();
    void StartProcess();
    void StopSelectedProcess();
    // What a command did, in the status line once it has ended.
    void TellOutcome(const WideString& text);
    void CopySelectedLine();
    void ShowAbout();

    CMonitorSession& session_;
    CMonitorView* view_ = nullptr;
    CListCommands* listCommands_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* messagePane_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* indicators_[3] = {nullptr, nullptr, nullptr};
    QTimer* indicatorTimer_ = nullptr;
    std::map<int, QAction*> actions_;
    std::function<void()> findHandler_;
    std::function<void()> optionsHandler_;
    ServerPrompt serverPrompt_;
    PathPrompt pathPrompt_;
    bool shutDown_ = false;
    bool commandUiPending_ = false;
};

}  // namespace farweave
