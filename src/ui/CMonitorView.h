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
class SettingsBackend;

// The frame's only child: the tab control with the four pages, the no-connection text shown in
// place of a page, and the session engine behind them.
class CMonitorView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTabs = 4;

    // The engine outlives the view (the session owns it); the adapters observe its pages.
    explicit CMonitorView(MonitorEngine& engine, QWidget* parent = nullptr);

    MonitorEngine& Engine() { return *engine_; }
    QTabWidget* Tabs() { return tabs_; }
    CListPageView* PageView(int tab);
    CListPageModel* PageModel(int tab);
    // The filter box above a tab's list.
    CFilterBar* FilterBar(int tab);
    // The current tab's list and its filter box; Ctrl+E focuses the box.
    CListPageView* CurrentPageView();
    void FocusFilter();
    // What a tab shows in place of its page without a connection, and its text.
    CNoConnectionPane* NoConnectionPane(int tab);
    QLabel* NoConnectionText(int tab);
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
    QWidget* LastDataBanner(int tab);
    // Applies the debug messages queued by the event thread as one change of the list.
    void DrainDebugMessages();
    // Hands the pixel widths of every column to the pages, then lets the engine copy them.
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
    QWidget* MakeLastDataBanner(int tab);

    MonitorEngine* engine_;
    QTabWidget* tabs_ = nullptr;
    std::array<CListPageModel*, kTabs> models_{};
    std::array<CListPageView*, kTabs> views_{};
    std::array<QStackedWidget*, kTabs> stacks_{};
    std::array<CFilterBar*, kTabs> filters_{};
    std::array<CNoConnectionPane*, kTabs> noConnection_{};
    std::array<QWidget*, kTabs> lastDataBanners_{};
    std::array<QLabel*, kTabs> lastDataTexts_{};
    // When the connection went, so what the pages hold dates from then; empty before one went.
    QString lastDataTime_;
    bool lastDataShown_ = false;
    PageArea area_ = PageArea::NoConnection;
    QToolButton* newMessages_ = nullptr;
    int unseenMessages_ = 0;
    bool draining_ = false;
};

}  // namespace farweave
