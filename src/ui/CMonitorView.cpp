/*
 * Builds the four-tab monitor view over the engine's list pages and keeps it in step with the
 * connection state. Each tab is a stacked widget holding either the list (last-data banner, filter
 * bar, list view) or a no-connection pane, and UpdateLastData picks between them from the page
 * area and the last-data choice. Column widths flow from the stored window state into the pages at
 * construction and back in CollectColumnWidths. The debug list is refilled in batches that either
 * follow the newest end or keep the reader's place, counting unseen messages on a floating button.
 * Selection, row, tab and area changes emit commandStateChanged.
 */
#include "ui/CMonitorView.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ProductTexts.h"
#include "app/SettingsBackend.h"
#include "app/StringId.h"
#include "app/StringTable.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "ui/CFilterBar.h"
#include "ui/CNoConnectionPane.h"
#include "ui/CWindowState.h"
#include "ui/ClientRateColumns.h"
#include "ui/Icons.h"
#include "ui/QtText.h"
#include "ui/RowTints.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr unsigned kNoConnectionTextId = StringId::NoConnection;
constexpr auto kClientTab = static_cast<std::size_t>(TabIndex(Tab::Clients));
constexpr auto kDebugTab = static_cast<std::size_t>(TabIndex(Tab::Debug));
constexpr auto kPeriodicTab = static_cast<std::size_t>(TabIndex(Tab::Periodic));
constexpr auto kAsyncTab = static_cast<std::size_t>(TabIndex(Tab::Async));
// The page area is the tab control's display area narrowed by this on each side.
constexpr int kPageMargin = 2;

using qt_texts::Text;

// A tab's slot in the view's arrays; kTabCount for a value that names no tab.
std::size_t Slot(Tab tab) {
    const int index = TabIndex(tab);
    return static_cast<std::size_t>(index >= 0 && index < kTabCount ? index : kTabCount);
}

}  // namespace

CMonitorView::CMonitorView(MonitorEngine& engine, CWindowState& window, QWidget* parent)
    : QWidget(parent), engine_(&engine), window_(&window) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("TabControl"));
    tabs_->setDocumentMode(false);
    layout->addWidget(tabs_);

    // Tab order, the same order as listNames, titles and the view's arrays, all indexed by one
    // slot.
    ListPage* pages[kTabCount] = {&engine_->Clients(), &engine_->Debug(), &engine_->Periodic(),
                                  &engine_->Async()};
    // The stored widths, in tab order, before any list sizes its columns by them.
    const StoredWindowState::Widths& widths = window_->ColumnWidths();
    // The stored widths are one flat run across the tabs: with five client columns and four debug
    // columns, slots 0 to 4 are the client list and 5 to 8 the debug list. When the run ends, the
    // remaining columns keep the page's own widths.
    std::size_t slot = 0;
    for (ListPage* page : pages) {
        for (int column = 0; column < page->ColumnCount() && slot < widths.size(); ++column) {
            page->SetColumnWidth(column, widths[slot++]);
        }
    }
    const char* const listNames[kTabCount] = {"ClientList", "DebugMessageList",
                                              "PeriodicProcessList", "AsyncProcessList"};
    const unsigned titles[kTabCount] = {ClientListPage::kTabTitleId, DebugMessagePage::kTabTitleId,
                                        PeriodicProcessPage::kTabTitleId,
                                        AsyncProcessPage::kTabTitleId};
    for (std::size_t tab = 0; tab < kTabs.size(); ++tab) {
        // Only the debug list gets images, one per message level; the other tabs get an empty
        // source.
        CListPageModel::ImageSource images;
        if (tab == kDebugTab) {
            images = [](int level) { return LevelIcon(level); };
        }
        models_[tab] = new CListPageModel(*pages[tab], images, this);
        if (tab == kClientTab) {
            models_[tab]->SetExtraColumns(ClientRateColumns::Columns());
        }
        auto* stack = new QStackedWidget(tabs_);
        stack->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
        // The view starts as a child of the stack and moves into the list widget once the filter
        // bar has been built over it.
        views_[tab] = new CListPageView(*models_[tab], stack);
        views_[tab]->setObjectName(QLatin1String(listNames[tab]));
        // Every list starts with no extra columns shown.
        views_[tab]->SetExtraColumnsShown(0);
        auto* text = new CNoConnectionPane(Text(kNoConnectionTextId), stack);
        noConnection_[tab] = text;
        connect(text, &CNoConnectionPane::ReconnectRequested, this,
                &CMonitorView::reconnectRequested);
        connect(text, &CNoConnectionPane::LastDataRequested, this, [this] { ShowLastData(true); });
        auto* list = new QWidget(stack);
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(0);
        listLayout->addWidget(MakeLastDataBanner(tab));
        filters_[tab] = new CFilterBar(*views_[tab], list);
        filters_[tab]->setObjectName(QStringLiteral("FilterBar%1").arg(tab));
        listLayout->addWidget(filters_[tab]);
        views_[tab]->setParent(list);
        listLayout->addWidget(views_[tab]);
        // The list goes in first and the pane second: UpdateLastData relies on index 0 being the
        // list and 1 the pane.
        stack->addWidget(list);
        stack->addWidget(text);
        // Each tab shows its no-connection pane until the first ShowPageArea.
        stack->setCurrentWidget(text);
        stacks_[tab] = stack;
        tabs_->addTab(stack, QString::fromStdU16String(LoadString(titles[tab]).Text()));

        // Selection and row changes of any list make the frame read the command rules again.
        connect(models_[tab], &CListPageModel::pageSelectionChanged, this,
                &CMonitorView::commandStateChanged);
        connect(models_[tab], &CListPageModel::rowsChanged, this,
                &CMonitorView::commandStateChanged);
    }
    // The client list gets no row tints; the other three get theirs from their pages.
    models_[kDebugTab]->SetRowTints(RowTints::Debug(engine_->Debug()));
    models_[kPeriodicTab]->SetRowTints(RowTints::Periodic(engine_->Periodic()));
    models_[kAsyncTab]->SetRowTints(RowTints::Async(engine_->Async()));
    // A stored number that names no tab opens the first and stays stored until a tab is picked.
    if (std::optional<Tab> stored = window_->ActiveTab()) {
        tabs_->setCurrentIndex(TabIndex(*stored));
    }
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // An index of -1, when no tab is current, is not stored.
        if (index >= 0 && index < kTabCount) {
            window_->SetActiveTab(kTabs[index]);
        }
        // Without a connection the title names the broker again, as at every layout.
        engine_->LayoutPages();
        emit commandStateChanged();
    });

    // Only the client list shows a sort indicator; the other lists pass the click to their page
    // and nothing more.
    connect(views_[kClientTab], &CListPageView::headingClicked, this, [this](int column) {
        engine_->Clients().HeaderClick(column);
        UpdateSortIndicator();
        // A new order is read from its top; the selection stays, wherever it went.
        views_[kClientTab]->scrollToTop();
    });
    for (std::size_t tab = kClientTab + 1; tab < kTabs.size(); ++tab) {
        connect(views_[tab], &CListPageView::headingClicked, this,
                [this, tab](int column) { views_[tab]->Page().HeaderClick(column); });
    }
    CListPageView* debug = views_[kDebugTab];
    // The predicate is false only while DrainDebugMessages turns redraw back on.
    debug->SetFollowRowShown([this] { return !draining_; });
    // A child of the debug list so that it floats over it; UpdateNewMessagesButton places and
    // shows it.
    newMessages_ = new QToolButton(debug);
    newMessages_->setObjectName(QStringLiteral("NewMessages"));
    newMessages_->setAutoRaise(false);
    newMessages_->hide();
    connect(newMessages_, &QToolButton::clicked, this, &CMonitorView::ShowNewestMessages);
    // Scrolling back to the newest end by hand clears the unseen count and hides the button.
    connect(debug->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (unseenMessages_ > 0 && DebugAtNewestEnd()) {
            unseenMessages_ = 0;
            UpdateNewMessagesButton();
        }
    });
    connect(views_[kDebugTab], &CListPageView::rowDoubleClicked, this,
            &CMonitorView::debugRowDoubleClicked);
    connect(views_[kAsyncTab], &CListPageView::rowDoubleClicked, this,
            &CMonitorView::asyncRowDoubleClicked);
    UpdateSortIndicator();

    // Ctrl+F is Find and Ctrl+L clears the messages; Ctrl+E focuses a search box, as in the
    // desktop's file lists.
    auto* focusFilter = new QAction(QStringLiteral("Filter list"), this);
    focusFilter->setObjectName(QStringLiteral("FocusFilter"));
    focusFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // A window shortcut, so Ctrl+E works from anywhere in the main window, not only with the view
    // focused.
    focusFilter->setShortcutContext(Qt::WindowShortcut);
    connect(focusFilter, &QAction::triggered, this, &CMonitorView::FocusFilter);
    addAction(focusFilter);
}

QWidget* CMonitorView::MakeLastDataBanner(std::size_t slot) {
    // One banner per tab, kept in the slot's arrays so UpdateLastData can set its text and
    // visibility.
    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("LastDataBanner%1").arg(slot));
    banner->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // The tool tip colours: set off from the list on light and dark palettes alike.
    banner->setBackgroundRole(QPalette::ToolTipBase);
    banner->setForegroundRole(QPalette::ToolTipText);
    banner->setAutoFillBackground(true);
    auto* text = new QLabel(banner);
    text->setObjectName(QStringLiteral("LastDataText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::ToolTipText);
    auto* hide = new QPushButton(Text(StringId::HideLastData), banner);
    hide->setObjectName(QStringLiteral("HideLastData"));
    connect(hide, &QPushButton::clicked, this, [this] { ShowLastData(false); });
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(text, 1);
    layout->addWidget(hide);
    banner->hide();
    lastDataBanners_[slot] = banner;
    lastDataTexts_[slot] = text;
    return banner;
}

QWidget* CMonitorView::LastDataBanner(Tab tab) {
    return Slot(tab) < kTabs.size() ? lastDataBanners_[Slot(tab)] : nullptr;
}

CFilterBar* CMonitorView::FilterBar(Tab tab) {
    return Slot(tab) < kTabs.size() ? filters_[Slot(tab)] : nullptr;
}

Tab CMonitorView::CurrentTab() const {
    const int index = tabs_->currentIndex();
    // With no current tab the client tab is reported.
    return index >= 0 && index < kTabCount ? kTabs[index] : Tab::Clients;
}

void CMonitorView::ShowTab(Tab tab) {
    if (Slot(tab) < kTabs.size()) {
        tabs_->setCurrentIndex(TabIndex(tab));
    }
}

CListPageView* CMonitorView::CurrentPageView() {
    return PageView(CurrentTab());
}

void CMonitorView::FocusFilter() {
    if (CFilterBar* bar = FilterBar(CurrentTab()); bar != nullptr && bar->isVisible()) {
        bar->FocusText();
    }
}

CListPageView* CMonitorView::PageView(Tab tab) {
    return Slot(tab) < kTabs.size() ? views_[Slot(tab)] : nullptr;
}

CListPageModel* CMonitorView::PageModel(Tab tab) {
    return Slot(tab) < kTabs.size() ? models_[Slot(tab)] : nullptr;
}

CNoConnectionPane* CMonitorView::NoConnectionPane(Tab tab) {
    return Slot(tab) < kTabs.size() ? noConnection_[Slot(tab)] : nullptr;
}

QLabel* CMonitorView::NoConnectionText(Tab tab) {
    // The label of the tab's no-connection pane, or null for a value that names no tab.
    return Slot(tab) < kTabs.size() ? noConnection_[Slot(tab)]->Text() : nullptr;
}

void CMonitorView::SetConnectionDetail(const QString& detail) {
    // Every tab's pane gets the same detail.
    for (CNoConnectionPane* pane : noConnection_) {
        pane->SetDetail(detail);
    }
}

void CMonitorView::SetConnecting(bool connecting) {
    for (CNoConnectionPane* pane : noConnection_) {
        pane->SetConnecting(connecting);
    }
}

void CMonitorView::Start() {
    engine_->Start();
}

void CMonitorView::ShowPageArea(PageArea area) {
    bool connected = area != PageArea::NoConnection;
    // The time is stamped only on the change from connected to not connected, so repeated
    // NoConnection calls keep the time of the first one, in the form 14:05:09.
    if (!connected && area_ != PageArea::NoConnection) {
        lastDataTime_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    }
    if (connected) {
        // A connection hides the last data, so the next loss of connection offers it afresh
        // instead of showing it.
        lastDataShown_ = false;
    }
    area_ = area;
    UpdateLastData();
    emit commandStateChanged();
}

void CMonitorView::ShowLastData(bool shown) {
    // Showing takes effect only while there is no connection and a time was stamped; before any
    // connection was lost it stays false.
    lastDataShown_ = shown && area_ == PageArea::NoConnection && !lastDataTime_.isEmpty();
    UpdateLastData();
    emit commandStateChanged();
}

void CMonitorView::UpdateLastData() {
    // The tab stays the user's choice: the engine says only whether the pages are shown.
    const bool connected = area_ != PageArea::NoConnection;
    const bool lastData = !connected && lastDataShown_;
    // The offer on the pane is empty when connected or before any connection was lost; otherwise
    // it is the product text formatted with the stamped time.
    const QString offer =
        connected || lastDataTime_.isEmpty()
            ? QString()
            : QString::fromStdU16String(FormatText(LoadProductString(StringId::ShowLastData),
                                                   WideString(lastDataTime_.toStdU16String()))
                                            .Text());
    const QString banner =
        lastData ? QString::fromStdU16String(FormatText(LoadProductString(StringId::LastDataBanner),
                                                        WideString(lastDataTime_.toStdU16String()))
                                                 .Text())
                 : QString();
    for (std::size_t tab = 0; tab < kTabs.size(); ++tab) {
        // Connected or showing last data shows the list (0); otherwise the no-connection pane (1).
        stacks_[tab]->setCurrentIndex(connected || lastData ? 0 : 1);
        noConnection_[tab]->SetLastDataText(offer);
        lastDataTexts_[tab]->setText(banner);
        lastDataBanners_[tab]->setVisible(lastData);
    }
}

bool CMonitorView::NewestAtEnd() const {
    return engine_->Settings().AddAtEnd != 0;
}

bool CMonitorView::DebugAtNewestEnd() const {
    const QScrollBar* bar = views_[kDebugTab]->verticalScrollBar();
    // With AddAtEnd set, the newest messages are at the bottom, so the list is at the newest end
    // when the scroll bar is at its maximum; otherwise at its minimum.
    return NewestAtEnd() ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
}

void CMonitorView::DrainDebugMessages() {
    // One change of the list for the whole batch, however many messages came.
    DebugMessagePage& page = engine_->Debug();
    CListPageView* view = views_[kDebugTab];
    // Someone reading further back keeps the message at the top of the list where it is.
    bool follow = DebugAtNewestEnd();
    std::optional<std::uint64_t> anchor;
    if (!follow) {
        // The anchor is the sequence of the message at the top of the viewport, because row
        // numbers shift as messages are added or trimmed.
        int top = view->PageRowAt(0);
        if (const DebugMessagePage::Message* message = page.RowMessage(top)) {
            anchor = message->sequence;
        }
    }
    std::uint64_t last = page.LastSequence();
    page.SetRedraw(false);
    engine_->DrainDebugMessages();
    // The count of new messages from the sequence difference, capped at a million so the cast to
    // int cannot overflow: a last sequence of 500 that becomes 530 gives 30.
    int added = static_cast<int>(std::min<std::uint64_t>(page.LastSequence() - last, 1000000));
    // draining_ is true across the redraw, so the follow predicate given to the debug list reads
    // false while the list repaints.
    draining_ = true;
    page.SetRedraw(true);
    draining_ = false;
    emit debugMessagesDrained();
    // A reader at the newest end stays there and the unseen count is cleared.
    if (follow) {
        ShowNewestMessages();
        return;
    }
    // A linear search for the anchored message; when it was trimmed off, the list is not scrolled.
    for (int row = 0; anchor && row < page.RowCount(); ++row) {
        const DebugMessagePage::Message* message = page.RowMessage(row);
        if (message != nullptr && message->sequence == *anchor) {
            QModelIndex index = view->ViewIndex(row);
            if (index.isValid()) {
                view->scrollTo(index, QAbstractItemView::PositionAtTop);
            }
            break;
        }
    }
    // Messages trimmed off the far end before anyone saw them are not there to be shown.
    unseenMessages_ = std::min(unseenMessages_ + added, page.RowCount());
    UpdateNewMessagesButton();
}

void CMonitorView::ShowNewestMessages() {
    CListPageView* view = views_[kDebugTab];
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(NewestAtEnd() ? bar->maximum() : bar->minimum());
    unseenMessages_ = 0;
    UpdateNewMessagesButton();
}

void CMonitorView::UpdateNewMessagesButton() {
    if (unseenMessages_ <= 0) {
        newMessages_->hide();
        return;
    }
    // The arrow points down when the newest messages are at the end and up when they are at the
    // top.
    newMessages_->setText(QStringLiteral("%1 new %2")
                              .arg(unseenMessages_)
                              .arg(NewestAtEnd() ? QChar(0x2193) : QChar(0x2191)));
    newMessages_->setToolTip(QStringLiteral("Show the newest messages"));
    newMessages_->adjustSize();
    // In the corner of the list at the newest end, clear of the scroll bar.
    QRect area = views_[kDebugTab]->viewport()->geometry();
    // Eight pixels in from the viewport's right edge, and eight from its bottom or top, whichever
    // holds the newest messages.
    int x = area.right() - newMessages_->width() - 8;
    int y = NewestAtEnd() ? area.bottom() - newMessages_->height() - 8 : area.top() + 8;
    newMessages_->move(x, y);
    newMessages_->show();
    newMessages_->raise();
}

void CMonitorView::CollectColumnWidths() {
    // Starts from the stored widths, so slots past the pages' columns keep their stored values.
    StoredWindowState::Widths widths = window_->ColumnWidths();
    std::size_t slot = 0;
    for (CListPageView* view : views_) {
        // Called before the page's widths are read.
        view->ReportColumnWidths();
        const ListPage& page = view->Page();
        for (int column = 0; column < page.ColumnCount() && slot < widths.size(); ++column) {
            widths[slot++] = page.ColumnWidth(column);
        }
    }
    window_->SetColumnWidths(widths);
    engine_->Clients().ClearList();
}

void CMonitorView::UpdateSortIndicator() {
    // Shows the client page's own sort column and direction on the client list's header.
    views_[kClientTab]->ShowSortIndicator(engine_->Clients().ShownSortColumn(),
                                          engine_->Clients().SortAscending());
}

}  // namespace farweave
