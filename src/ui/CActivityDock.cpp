#include "ui/CActivityDock.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/CPageCounts.h"
#include "ui/WindowSettings.h"

namespace farweave {

namespace {

// A chart is drawn again every few seconds while it shows; never more points a line than a
// small chart has pixels for.
constexpr int kRedrawMs = 2000;
constexpr int kPollMs = 1000;
constexpr std::size_t kMostPoints = 240;
constexpr int kChartHeight = 160;
constexpr int kPanelWidth = 360;

// Means of runs of samples, so a line has at most kMostPoints points. x: minutes before now.
QList<QPointF> Points(const std::vector<TrendSeries::Sample>& samples,
                      TrendSeries::Clock::time_point now) {
    QList<QPointF> points;
    if (samples.empty()) {
        return points;
    }
    const std::size_t run = (samples.size() + kMostPoints - 1) / kMostPoints;
    points.reserve(static_cast<qsizetype>(samples.size() / run + 1));
    for (std::size_t first = 0; first < samples.size(); first += run) {
        const std::size_t end = std::min(samples.size(), first + run);
        double sum = 0.0;
        for (std::size_t i = first; i < end; ++i) {
            sum += samples[i].value;
        }
        const double minutes =
            -std::chrono::duration<double>(now - samples[first].start).count() / 60.0;
        points.push_back(QPointF(minutes, sum / static_cast<double>(end - first)));
    }
    return points;
}

}  // namespace

CActivityDock::CActivityDock(CMainFrame& frame, SettingsBackend& backend)
    : QDockWidget(QStringLiteral("Activity"), &frame), frame_(frame), backend_(backend) {
    setObjectName(QStringLiteral("ActivityPanel"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto* panel = new QWidget(area);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    panel->setMinimumWidth(kPanelWidth);
    area->setWidget(panel);
    // The charts scroll up and down, never sideways: the panel is as wide as they are.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMinimumWidth(kPanelWidth + area->verticalScrollBar()->sizeHint().width() + 4);
    setWidget(area);

    using A = ActivityTrends;
    // The x axis of every chart counts minutes before now.
    MakeChart(kClients, QStringLiteral("Clients connected (last 60 minutes)"),
              {{A::kClientsConnected, QStringLiteral("Clients")}});
    MakeChart(kBytes, QStringLiteral("Bytes per second"),
              {{A::kBytesReadPerSecond, QStringLiteral("In (read)")},
               {A::kBytesWrittenPerSecond, QStringLiteral("Out (written)")}});
    std::vector<Line> levels;
    for (std::size_t slot = 0; slot <= DebugMessagePage::kLevels; ++slot) {
        levels.push_back(
            {A::DebugLevelSeries(static_cast<std::uint32_t>(slot)), CPageCounts::LevelName(slot)});
    }
    MakeChart(kDebug, QStringLiteral("Debug messages per second"), levels);
    MakeChart(kAsync, QStringLiteral("Asynchronous processes"),
              {{A::AsyncStateSeries(AsyncProcessPage::kWaiting), QStringLiteral("Waiting")},
               {A::AsyncStateSeries(AsyncProcessPage::kRunning), QStringLiteral("Running")},
               {A::AsyncStateSeries(AsyncProcessPage::kComplete), QStringLiteral("Completed")},
               {A::AsyncStateSeries(AsyncProcessPage::kError), QStringLiteral("Failed")}});
    MakeChart(kRefreshTime, QStringLiteral("Refresh time (seconds)"),
              {{A::kRefreshSeconds, QStringLiteral("Refresh")}});
    for (const ChartParts& parts : charts_) {
        layout->addWidget(parts.view);
    }
    layout->addStretch(1);
    ApplyPalette();

    lastReceived_ = frame.Engine().Debug().ReceivedByLevel();
    lastCycles_ = frame.Engine().RefreshCycles();
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &CActivityDock::RecordRefreshIfNew);
    poll_->start(kPollMs);
    redraw_ = new QTimer(this);
    connect(redraw_, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            Redraw();
        }
    });
    redraw_->start(kRedrawMs);
    connect(&frame.View(), &CMonitorView::debugMessagesDrained, this,
            &CActivityDock::RecordDrainedMessages);

    QAction* toggle = toggleViewAction();
    toggle->setText(QStringLiteral("&Activity"));
    toggle->setObjectName(QStringLiteral("ShowActivity"));
    toggle->setStatusTip(QStringLiteral("Show or hide the charts of the last hour"));
    for (QAction* top : frame.menuBar()->actions()) {
        if (top->menu() != nullptr && top->text() == QStringLiteral("&View")) {
            top->menu()->addSeparator();
            top->menu()->addAction(toggle);
        }
    }

    frame.addDockWidget(Qt::RightDockWidgetArea, this);
    hide();
    if (std::optional<std::string> stored =
            WindowSettings(backend_).Text(WindowSettings::kActivityPanelName)) {
        ApplyPlace(QString::fromStdString(*stored));
    }
    connect(toggle, &QAction::toggled, this, [this](bool on) {
        if (on) {
            Redraw();
        }
    });
    // What the user chose; the panel also hides and shows with the window.
    connect(toggle, &QAction::triggered, this, [this] { StorePlace(); });
    connect(this, &QDockWidget::topLevelChanged, this, [this] { StorePlace(); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this] { StorePlace(); });
}

void CActivityDock::MakeChart(Chart chart, const QString& title, const std::vector<Line>& lines) {
    ChartParts& parts = charts_[chart];
    parts.chart = new QChart();
    parts.chart->setTitle(title);
    QFont small = parts.chart->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    parts.chart->setTitleFont(small);
    parts.chart->legend()->setFont(small);
    parts.chart->setMargins(QMargins(2, 2, 2, 2));
    parts.chart->setBackgroundRoundness(0);
    parts.chart->legend()->setVisible(lines.size() > 1);
    parts.chart->legend()->setAlignment(Qt::AlignBottom);
    parts.x = new QValueAxis(parts.chart);
    parts.x->setRange(-60.0, 0.0);
    parts.x->setTickCount(5);
    parts.x->setLabelFormat(QStringLiteral("%d"));
    parts.y = new QValueAxis(parts.chart);
    parts.y->setRange(0.0, 1.0);
    parts.y->setLabelFormat(chart == kRefreshTime ? QStringLiteral("%.2f")
                                                  : QStringLiteral("%.0f"));
    parts.y->setTickCount(3);
    for (QValueAxis* axis : {parts.x, parts.y}) {
        axis->setLabelsFont(small);
    }
    parts.chart->addAxis(parts.x, Qt::AlignBottom);
    parts.chart->addAxis(parts.y, Qt::AlignLeft);
    for (const Line& line : lines) {
        auto* series = new QLineSeries(parts.chart);
        series->setName(line.name);
        parts.chart->addSeries(series);
        series->attachAxis(parts.x);
        series->attachAxis(parts.y);
        parts.lines.push_back(series);
        parts.sources.push_back(line.source);
    }
    // The view owns the chart.
    parts.view = new QChartView(parts.chart, this);
    parts.view->setObjectName(QStringLiteral("ActivityChart%1").arg(static_cast<int>(chart)));
    parts.view->setRenderHint(QPainter::Antialiasing, true);
    parts.view->setMinimumHeight(kChartHeight);
}

void CActivityDock::RecordRefreshIfNew() {
    MonitorEngine& engine = frame_.Engine();
    const int cycles = engine.RefreshCycles();
    if (cycles == lastCycles_) {
        return;
    }
    lastCycles_ = cycles;
    ActivityTrends::RefreshFigures figures;
    figures.clientsConnected = static_cast<std::size_t>(engine.Clients().AppliedCount());
    figures.rates = engine.Clients().Rates().Total();
    figures.asyncByState = PageCounts::AsyncByState(engine.Async());
    figures.refreshTime = engine.LastRefresh().duration;
    trends_.RecordRefresh(ActivityTrends::Clock::now(), figures);
}

void CActivityDock::RecordDrainedMessages() {
    const auto& received = frame_.Engine().Debug().ReceivedByLevel();
    const auto now = ActivityTrends::Clock::now();
    for (std::size_t slot = 0; slot < received.size(); ++slot) {
        // Counts only grow; a page made anew starts them over.
        std::uint64_t added = received[slot] >= lastReceived_[slot]
                                  ? received[slot] - lastReceived_[slot]
                                  : received[slot];
        if (added > 0) {
            trends_.RecordDebugMessages(now, static_cast<std::uint32_t>(slot), added);
        }
    }
    std::copy(received.begin(), received.end(), lastReceived_.begin());
}

void CActivityDock::Redraw() {
    const auto now = ActivityTrends::Clock::now();
    for (ChartParts& parts : charts_) {
        double top = 0.0;
        for (std::size_t line = 0; line < parts.lines.size(); ++line) {
            QList<QPointF> points = Points(trends_.Of(parts.sources[line]).Samples(now), now);
            for (const QPointF& point : points) {
                top = std::max(top, point.y());
            }
            parts.lines[line]->replace(points);
        }
        parts.y->setRange(0.0, top > 0.0 ? top * 1.1 : 1.0);
    }
}

int CActivityDock::PointCount(Chart chart, int line) const {
    const ChartParts& parts = charts_[chart];
    return line >= 0 && static_cast<std::size_t>(line) < parts.lines.size()
               ? static_cast<int>(parts.lines[static_cast<std::size_t>(line)]->count())
               : 0;
}

// The charts take the window's colours, so they read on a light and on a dark palette.
void CActivityDock::ApplyPalette() {
    const QPalette& colours = palette();
    for (ChartParts& parts : charts_) {
        parts.chart->setBackgroundBrush(colours.base());
        parts.chart->setTitleBrush(colours.text());
        parts.chart->legend()->setLabelColor(colours.color(QPalette::Text));
        for (QValueAxis* axis : {parts.x, parts.y}) {
            axis->setLabelsBrush(colours.text());
            axis->setGridLineColor(colours.color(QPalette::Mid));
            axis->setLinePenColor(colours.color(QPalette::Mid));
        }
        parts.view->setBackgroundBrush(colours.base());
    }
}

void CActivityDock::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ApplyPalette();
    }
}

QString CActivityDock::PlaceText() const {
    const QRect rect = geometry();
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
        .arg(toggleViewAction()->isChecked() ? 1 : 0)
        .arg(static_cast<int>(frame_.dockWidgetArea(const_cast<CActivityDock*>(this))))
        .arg(isFloating() ? 1 : 0)
        .arg(rect.left())
        .arg(rect.top())
        .arg(rect.width())
        .arg(rect.height());
}

// A text that does not read as seven numbers, or names no dock area, changes nothing.
void CActivityDock::ApplyPlace(const QString& text) {
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 7) {
        return;
    }
    int values[7];
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        values[i] = fields[i].trimmed().toInt(&ok);
        if (!ok) {
            return;
        }
    }
    const auto area = static_cast<Qt::DockWidgetArea>(values[1]);
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea &&
        area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea) {
        return;
    }
    restoring_ = true;
    frame_.addDockWidget(area, this);
    setFloating(values[2] != 0);
    if (values[2] != 0 && values[5] > 0 && values[6] > 0) {
        setGeometry(values[3], values[4], std::min(values[5], 4096), std::min(values[6], 4096));
    }
    setVisible(values[0] != 0);
    restoring_ = false;
}

void CActivityDock::closeEvent(QCloseEvent* event) {
    QDockWidget::closeEvent(event);
    if (event->isAccepted()) {
        StorePlace(false);
    }
}

void CActivityDock::StorePlace(std::optional<bool> visible) {
    // A window that is going away takes its panel along; that is not the user's choice.
    if (restoring_ || !frame_.isVisible()) {
        return;
    }
    QString place = PlaceText();
    if (visible) {
        place[0] = *visible ? QLatin1Char('1') : QLatin1Char('0');
    }
    WindowSettings(backend_).SetText(WindowSettings::kActivityPanelName, place.toStdString());
}

}  // namespace farweave
