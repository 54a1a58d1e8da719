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
#include "ui/ClientRateColumns.h"
#include "ui/Icons.h"
#include "ui/RowTints.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr unsigned kNoConnectionTextId = StringId::NoConnection;
constexpr int kClientTab = 0;
constexpr int kDebugTab = 1;
constexpr int kAsyncTab = 3;
// The page area is the tab control's display area narrowed by this on each side.
constexpr int kPageMargin = 2;

QString Text(unsigned id) {
    return QString::fromStdU16String(LoadProductString(id).Text());
}

}  // namespace

CMonitorView::CMonitorView(MonitorEngine& engine, QWidget* parent)
    : QWidget(parent), engine_(&engine) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("TabControl"));
    tabs_->setDocumentMode(false);
    layout->addWidget(tabs_);

    ListPage* pages[kTabs] = {&engine_->Clients(), &engine_->Debug(), &engine_->Periodic(),
                              &engine_->Async()};
    const unsigned titles[kTabs] = {ClientListPage::kTabTitleId, DebugMessagePage::kTabTitleId,
                                    PeriodicProcessPage::kTabTitleId,
                                    AsyncProcessPage::kTabTitleId};
    for (int tab = 0; tab < kTabs; ++tab) {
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
        views_[tab] = new CListPageView(*models_[tab], stack);
        views_[tab]->setObjectName(QString::number(pages[tab]->ListControlId()));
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
        stack->addWidget(list);
        stack->addWidget(text);
        stack->setCurrentWidget(text);
        stacks_[tab] = stack;
        tabs_->addTab(stack, QString::fromStdU16String(LoadString(titles[tab]).Text()));

        connect(models_[tab], &CListPageModel::pageSelectionChanged, this,
                &CMonitorView::commandStateChanged);
        connect(models_[tab], &CListPageModel::rowsChanged, this,
                &CMonitorView::commandStateChanged);
    }
    models_[kDebugTab]->SetRowTints(RowTints::Debug(engine_->Debug()));
    models_[TabIndex(Tab::Periodic)]->SetRowTints(RowTints::Periodic(engine_->Periodic()));
    models_[kAsyncTab]->SetRowTints(RowTints::Async(engine_->Async()));
    int active = engine_->Settings().ActiveTab;
    if (active >= 0 && active < kTabs) {
        tabs_->setCurrentIndex(active);
    }
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) {
            engine_->SelectTab(index);
        }
        emit commandStateChanged();
    });

    connect(views_[kClientTab], &CListPageView::headingClicked, this, [this](int column) {
        engine_->Clients().HeaderClick(column);
        UpdateSortIndicator();
        // A new order is read from its top; the selection stays, wherever it went.
        views_[kClientTab]->scrollToTop();
    });
    for (int tab = kClientTab + 1; tab < kTabs; ++tab) {
        connect(views_[tab], &CListPageView::headingClicked, this,
                [this, tab](int column) { views_[tab]->Page().HeaderClick(column); });
    }
    CListPageView* debug = views_[kDebugTab];
    debug->SetFollowRowShown([this] { return !draining_; });
    newMessages_ = new QToolButton(debug);
    newMessages_->setObjectName(QStringLiteral("NewMessages"));
    newMessages_->setAutoRaise(false);
    newMessages_->hide();
    connect(newMessages_, &QToolButton::clicked, this, &CMonitorView::ShowNewestMessages);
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
    focusFilter->setShortcutContext(Qt::WindowShortcut);
    connect(focusFilter, &QAction::triggered, this, &CMonitorView::FocusFilter);
    addAction(focusFilter);
}

QWidget* CMonitorView::MakeLastDataBanner(int tab) {
    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("LastDataBanner%1").arg(tab));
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
    lastDataBanners_[tab] = banner;
    lastDataTexts_[tab] = text;
    return banner;
}

QWidget* CMonitorView::LastDataBanner(int tab) {
    return tab >= 0 && tab < kTabs ? lastDataBanners_[tab] : nullptr;
}

CFilterBar* CMonitorView::FilterBar(int tab) {
    return tab >= 0 && tab < kTabs ? filters_[tab] : nullptr;
}

CListPageView* CMonitorView::CurrentPageView() {
    return PageView(tabs_->currentIndex());
}

void CMonitorView::FocusFilter() {
    if (CFilterBar* bar = FilterBar(tabs_->currentIndex()); bar != nullptr && bar->isVisible()) {
        bar->FocusText();
    }
}

CListPageView* CMonitorView::PageView(int tab) {
    return tab >= 0 && tab < kTabs ? views_[tab] : nullptr;
}

CListPageModel* CMonitorView::PageModel(int tab) {
    return tab >= 0 && tab < kTabs ? models_[tab] : nullptr;
}

CNoConnectionPane* CMonitorView::NoConnectionPane(int tab) {
    return tab >= 0 && tab < kTabs ? noConnection_[tab] : nullptr;
}

QLabel* CMonitorView::NoConnectionText(int tab) {
    return tab >= 0 && tab < kTabs ? noConnection_[tab]->Text() : nullptr;
}

void CMonitorView::SetConnectionDetail(const QString& detail) {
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
    if (!connected && area_ != PageArea::NoConnection) {
        lastDataTime_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    }
    if (connected) {
        lastDataShown_ = false;
    }
    area_ = area;
    UpdateLastData();
    emit commandStateChanged();
}

void CMonitorView::ShowLastData(bool shown) {
    lastDataShown_ = shown && area_ == PageArea::NoConnection && !lastDataTime_.isEmpty();
    UpdateLastData();
    emit commandStateChanged();
}

void CMonitorView::UpdateLastData() {
    // The tab stays the user's choice: an area worked out on a worker just before a tab change
    // names the old tab, and the engine's ActiveTab already follows the tab control.
    const bool connected = area_ != PageArea::NoConnection;
    const bool lastData = !connected && lastDataShown_;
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
    for (int tab = 0; tab < kTabs; ++tab) {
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
        int top = view->PageRowAt(0);
        if (const DebugMessagePage::Message* message = page.RowMessage(top)) {
            anchor = message->sequence;
        }
    }
    std::uint64_t last = page.LastSequence();
    page.SetRedraw(false);
    engine_->DrainDebugMessages();
    int added = static_cast<int>(std::min<std::uint64_t>(page.LastSequence() - last, 1000000));
    draining_ = true;
    page.SetRedraw(true);
    draining_ = false;
    emit debugMessagesDrained();
    if (follow) {
        ShowNewestMessages();
        return;
    }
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
    newMessages_->setText(QStringLiteral("%1 new %2")
                              .arg(unseenMessages_)
                              .arg(NewestAtEnd() ? QChar(0x2193) : QChar(0x2191)));
    newMessages_->setToolTip(QStringLiteral("Show the newest messages"));
    newMessages_->adjustSize();
    // In the corner of the list at the newest end, clear of the scroll bar.
    QRect area = views_[kDebugTab]->viewport()->geometry();
    int x = area.right() - newMessages_->width() - 8;
    int y = NewestAtEnd() ? area.bottom() - newMessages_->height() - 8 : area.top() + 8;
    newMessages_->move(x, y);
    newMessages_->show();
    newMessages_->raise();
}

void CMonitorView::CollectColumnWidths() {
    for (CListPageView* view : views_) {
        view->ReportColumnWidths();
    }
    engine_->CollectColumnWidths();
}

void CMonitorView::UpdateSortIndicator() {
    views_[kClientTab]->ShowSortIndicator(engine_->Clients().ShownSortColumn(),
                                          engine_->Clients().SortAscending());
}

}  // namespace farweave
