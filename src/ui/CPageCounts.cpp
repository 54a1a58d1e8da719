/*
 * Puts counts beside the filter boxes and in the status bar. The debug tab gets a checkable toggle
 * per level slot, the async and periodic tabs get a label each, and the status bar gets a debug
 * summary. A row change on any page model, or a drained batch of debug messages, only starts a
 * single-shot timer. Its timeout runs Update, which reads the pages through PageCounts and sets
 * every text. Toggling a level rebuilds a bit mask and gives the debug list a row predicate built
 * from that mask.
 */
#include "ui/CPageCounts.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "app/StringTable.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/Tab.h"
#include "ui/CFilterBar.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/Icons.h"

namespace farweave {

namespace {

// Counting a few thousand rows a few times a second costs nothing the window would notice.
constexpr int kUpdateDelayMs = 250;

}  // namespace

// Slots below kLevels take their names from the string table, one id per level counting up from
// kFirstLevelNameId. Any slot at or past kLevels is named as the catch-all.
QString CPageCounts::LevelName(std::size_t slot) {
    if (slot >= DebugMessagePage::kLevels) {
        return QStringLiteral("Other levels");
    }
    return QString::fromStdU16String(
        LoadString(DebugMessagePage::kFirstLevelNameId + static_cast<unsigned>(slot)).Text());
}

namespace {

QLabel* CountLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Parented to the frame, so it is destroyed with it. The toggles start checked, which matches
// shownLevels_ starting with every bit set. A slot at or past kLevels gets no icon.
CPageCounts::CPageCounts(CMainFrame& frame) : QObject(&frame), frame_(frame) {
    CMonitorView& view = frame.View();
    CFilterBar* debugBar = view.FilterBar(Tab::Debug);
    for (std::size_t slot = 0; slot < kLevelSlots; ++slot) {
        auto* toggle = new QToolButton(debugBar);
        toggle->setObjectName(QStringLiteral("LevelToggle%1").arg(slot));
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (slot < DebugMessagePage::kLevels) {
            toggle->setIcon(LevelIcon(static_cast<int>(slot)));
        }
        connect(toggle, &QToolButton::toggled, this, &CPageCounts::ApplyLevelToggles);
        debugBar->AddTrailingWidget(toggle);
        levels_[slot] = toggle;
    }
    async_ = CountLabel(QStringLiteral("AsyncCounts"), view.FilterBar(Tab::Async));
    view.FilterBar(Tab::Async)->AddTrailingWidget(async_);
    periodic_ = CountLabel(QStringLiteral("PeriodicCounts"), view.FilterBar(Tab::Periodic));
    view.FilterBar(Tab::Periodic)->AddTrailingWidget(periodic_);
    status_ = CountLabel(QStringLiteral("DebugCounts"), frame.statusBar());
    // First of the permanent panes, after the message pane.
    frame.statusBar()->insertPermanentWidget(1, status_);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kUpdateDelayMs);
    connect(timer_, &QTimer::timeout, this, &CPageCounts::Update);
    for (Tab tab : kTabs) {
        connect(view.PageModel(tab), &CListPageModel::rowsChanged, this,
                &CPageCounts::ScheduleUpdate);
    }
    connect(&view, &CMonitorView::debugMessagesDrained, this, &CPageCounts::ScheduleUpdate);
    // Sets every text once at the start, before any list has changed.
    Update();
}

// The timer is started only when it is idle, so later changes do not push it back. For example,
// changes at 0, 100 and 200 ms give one Update at 250 ms.
void CPageCounts::ScheduleUpdate() {
    if (!timer_->isActive()) {
        timer_->start();
    }
}

// Bit n of the mask is set when toggle n is checked. If the mask is unchanged, the list is left
// alone.
void CPageCounts::ApplyLevelToggles() {
    std::uint32_t shown = 0;
    for (std::size_t slot = 0; slot < kLevelSlots; ++slot) {
        if (levels_[slot]->isChecked()) {
            shown |= std::uint32_t{1} << slot;
        }
    }
    if (shown == shownLevels_) {
        return;
    }
    shownLevels_ = shown;
    CListPageView* list = frame_.View().PageView(Tab::Debug);
    const DebugMessagePage& page = frame_.Engine().Debug();
    // When all kLevelSlots low bits are set, every level shows, so the predicate is cleared. For
    // example, with four slots a mask of 0b1011 leaves bit 2 clear, so a predicate is installed.
    if ((~shown & ((std::uint32_t{1} << kLevelSlots) - 1)) == 0) {
        list->SetRowPredicate({});
    } else {
        // The page is captured by reference, so the predicate reads the page each time it runs. A
        // row with no known level always shows; otherwise the bit of the level's slot decides.
        list->SetRowPredicate([&page, shown](int row) {
            std::optional<std::uint32_t> level = page.RowLevel(row);
            return !level || (shown & (std::uint32_t{1} << PageCounts::LevelSlot(*level))) != 0;
        });
    }
    // Refreshes the texts so the shown counts and the toggles' tooltips follow the new filter.
    Update();
}

void CPageCounts::Update() {
    MonitorEngine& engine = frame_.Engine();
    QLocale locale;
    const DebugMessagePage& debug = engine.Debug();
    const PageCounts::Levels shown = PageCounts::DebugShown(debug);
    const auto& received = debug.ReceivedByLevel();
    QStringList parts;
    QStringList tips;
    // Each slot reads "shown/received" in the locale's digit grouping, for example "1,234/5,000"
    // in an English locale. The tooltip names the level and adds the click hint that matches the
    // toggle's state.
    for (std::size_t slot = 0; slot < kLevelSlots; ++slot) {
        QString count = QStringLiteral("%1/%2").arg(locale.toString(qulonglong(shown[slot])),
                                                    locale.toString(qulonglong(received[slot])));
        QString tip = QStringLiteral("%1: %2 in the list of %3 received")
                          .arg(LevelName(slot), locale.toString(qulonglong(shown[slot])),
                               locale.toString(qulonglong(received[slot])));
        QToolButton* toggle = levels_[slot];
        toggle->setText(count);
        toggle->setToolTip(tip + (toggle->isChecked() ? QStringLiteral("; click to hide them")
                                                      : QStringLiteral("; click to show them")));
        if (slot < DebugMessagePage::kLevels || received[slot] > 0) {
            parts.push_back(count);
            tips.push_back(tip);
        }
        // The last slot (levels outside 0-4) shows only once such a message came.
        toggle->setVisible(slot < DebugMessagePage::kLevels || received[slot] > 0);
    }
    // Levels below kLevels always appear here; the last slot appears only once such a message has
    // arrived.
    status_->setText(QStringLiteral("Messages ") + parts.join(QStringLiteral(" \u00b7 ")));
    status_->setToolTip(tips.join(QLatin1Char('\n')));

    const PageCounts::AsyncStates states = PageCounts::AsyncByState(engine.Async());
    auto state = [&](const char* name, std::size_t slot) {
        return QStringLiteral("%1 %2").arg(QLatin1String(name),
                                           locale.toString(qulonglong(states[slot])));
    };
    QStringList asyncParts{
        state("Waiting", AsyncProcessPage::kWaiting), state("Running", AsyncProcessPage::kRunning),
        state("Completed", AsyncProcessPage::kComplete), state("Failed", AsyncProcessPage::kError)};
    // Undefined states and the last state slot are summed into "Other", which is added only when
    // that sum is above zero.
    std::size_t other = states[AsyncProcessPage::kUndefined] + states[PageCounts::kAsyncStates - 1];
    if (other > 0) {
        asyncParts.push_back(QStringLiteral("Other %1").arg(locale.toString(qulonglong(other))));
    }
    async_->setText(asyncParts.join(QStringLiteral(" \u00b7 ")));

    const PageCounts::Periodic periodic = PageCounts::PeriodicStates(engine.Periodic());
    // "Of %4" is the total number of periodic processes, so running, disabled and failed can be
    // read against it.
    periodic_->setText(QStringLiteral("Running %1 \u00b7 Disabled %2 \u00b7 Failed %3 of %4")
                           .arg(locale.toString(qulonglong(periodic.running)),
                                locale.toString(qulonglong(periodic.disabled)),
                                locale.toString(qulonglong(periodic.failed)),
                                locale.toString(qulonglong(periodic.total))));
}

}  // namespace farweave
