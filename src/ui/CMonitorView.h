#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "session/MonitorEngine.h"
#include "ui/CListPageModel.h"
#include "ui/CListPageView.h"

class QLabel;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace farweave {

class CFilterBar;
class CNoConnectionPane;
class CWindowState;
class SettingsBackend;

// The frame's only child: the tab control with the four pages, the no-connection text shown in
// place of a page, and the session engine behind them. The tab shown is the view's own: it opens
// on the stored one and hands every change back to the window's stored state.
class CMonitorView : public QWidget {
    Q_OBJECT

  public:
    // The engine and the window's state outlive the view (the session owns them); the adapters
    // observe the engine's pages.
    CMonitorView(MonitorEngine& engine, CWindowState& window, QWidget* parent = nullptr);

    MonitorEngine& Engine() { return *engine_; }
    QTabWidget* Tabs() { return tabs_; }
    // The tab shown, whose commands the window offers.
    Tab CurrentTab() const;
    void ShowTab(Tab tab);
    CListPageView* PageView(Tab tab);
    CListPageModel* PageModel(Tab tab);
    // The filter box above a tab's list.
    CFilterBar* FilterBar(Tab tab);
    // The current tab's list and its filter box; Ctrl+E focuses the box.
    CListPageView* CurrentPageView();
    void FocusFilter();
    // What a tab shows in place of its page without a connection, and its text.
    CNoConnectionPane* NoConnectionPane(Tab tab);
    QLabel* NoConnectionText(Tab tab);
    // The second line under the no-connection text on every tab; empty hides it.
    void SetConnectionDetail(const QString& detail);
    // While the first try since start-up or Change server runs, nothing is offered to retry.
    void SetConnecting(bool connecting);

    // The window-creation steps of the engine: first connect, refresh thread, first refresh.
    void Start();

    void ShowPageArea(PageArea area);
    PageArea CurrentArea() const { return area_; }
    // Without a connection: the pages as they were when it went, under a banner, instead of
    // the no-connection text; false goes back to the text.
    void ShowLastData(bool shown);
    bool LastDataShown() const { return lastDataShown_; }
    QWidget* LastDataBanner(Tab tab);
    // Applies the debug messages queued by the event thread as one change of the list.
    void DrainDebugMessages();
    // Hands the pixel widths of every column to the window's stored state, and frees the client
    // rows: the window is closing.
    void CollectColumnWidths();
    // The debug list follows new messages only while it shows the newest end; otherwise this
    // button counts the messages that came since ("N new") and leads back to them.
    QToolButton* NewMessagesButton() const { return newMessages_; }
    // Scrolls the debug list to its newest message.
    void ShowNewestMessages();

  signals:
    // The selection, the rows or the tab changed: commands may change state.
    void commandStateChanged();
    // Hooks of the two detail dialogs.
    void debugRowDoubleClicked(int row);
    void asyncRowDoubleClicked(int row);
    // "Reconnect now" on the no-connection pane of any tab.
    void reconnectRequested();
    // A batch of debug messages went into the list.
    void debugMessagesDrained();

  private:
    void UpdateSortIndicator();
    bool NewestAtEnd() const;
    bool DebugAtNewestEnd() const;
    void UpdateNewMessagesButton();
    void UpdateLastData();
    QWidget* MakeLastDataBanner(std::size_t slot);

    MonitorEngine* engine_;
    CWindowState* window_;
    QTabWidget* tabs_ = nullptr;
    std::array<CListPageModel*, kTabCount> models_{};
    std::array<CListPageView*, kTabCount> views_{};
    std::array<QStackedWidget*, kTabCount> stacks_{};
    std::array<CFilterBar*, kTabCount> filters_{};
    std::array<CNoConnectionPane*, kTabCount> noConnection_{};
    std::array<QWidget*, kTabCount> lastDataBanners_{};
    std::array<QLabel*, kTabCount> lastDataTexts_{};
    // When the connection went, so what the pages hold dates from then; empty before one went.
    QString lastDataTime_;
    bool lastDataShown_ = false;
    PageArea area_ = PageArea::NoConnection;
    QToolButton* newMessages_ = nullptr;
    int unseenMessages_ = 0;
    bool draining_ = false;
};

}  // namespace farweave
