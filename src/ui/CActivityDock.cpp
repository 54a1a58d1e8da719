/*
 * Builds a dockable panel of five line charts covering the last hour, and feeds it from the
 * monitor engine. A one-second timer records a refresh into trends_ whenever the engine's refresh
 * cycle count moves. The view's debugMessagesDrained signal records the per-level message counts
 * added since the last batch. A two-second timer redraws from trends_, but only while the panel
 * shows. Each chart's ChartParts pairs its line series with the trend series they are drawn from,
 * in the same order, and Redraw, ApplyPalette and the accessors rely on that pairing. The place is
 * stored when the user moves or toggles the panel and is applied once at construction.
 */
#include "ui/CActivityDock.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "app/StringId.h"
#include "app/StringTable.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/CListPageModel.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/CPageCounts.h"
#include "ui/ClientRateColumns.h"
#include "ui/QtText.h"
#include "ui/ValueFormat.h"
#include "ui/WindowSettings.h"

namespace farweave {

namespace {

// A chart is drawn again every few seconds while it shows; never more points a line than a
// small chart has pixels for.
constexpr int kRedrawMs = 2000;
// Recording does not depend on visibility: this poll runs every second even while the panel is
// hidden, so the charts already have history when first opened.
constexpr int kPollMs = 1000;
constexpr std::size_t kMostPoints = 240;
constexpr int kChartHeight = 160;
// The width the panel asks for, and the least it is squeezed to; beside the list it takes no
// more than this part of the window.
constexpr int kPanelWidth = 360;
constexpr int kPanelLeast = 240;
// A share of 3 means a third: beside the list the panel is capped at a third of the window's
// width, and above or below it at a third of its height.
constexpr int kListShare = 3;
constexpr int kLegendColumns = 3;
// A line's colour before the palette made it lighter.
constexpr char kOwnColour[] = "ownColour";

// Strings are taken from the program's string table by id and converted for Qt.
QString TableText(unsigned id) {
    return ToQ(LoadString(id));
}

// A level's or a state's word as the lists give it, without the explanation some carry.
QString ShortWord(const QString& word) {
    // Everything before the first " (" is kept; a word without one comes back whole.
    return word.section(QStringLiteral(" ("), 0, 0);
}

// As the client list shows bytes in units, or else as its rate columns show them.
QString BytesText(double bytes, const ValueFormat::Options& options) {
    // The options come from the client list's format, so the values axis follows the unit choice
    // made there; without byte units, zero is written as a bare "0" rather than passed to the rate
    // text.
    if (options.byteUnits) {
        return ValueFormat::ByteText(bytes);
    }
    return bytes == 0.0 ? QStringLiteral("0") : ClientRateColumns::RateText(bytes);
}

// A line in a colour that stands out from the chart's background on a dark palette as well.
QColor Legible(const QColor& colour, const QColor& base) {
    // Only dark lines on a dark base change: a line under 0.45 lightness is brightened by a factor
    // of 1.7. The fatal colour (0x6d,0x0f,0x0f) has an HSL lightness of about 0.24, so it is
    // lightened on a dark base and left as it is on a light one.
    if (base.lightnessF() < 0.5 && colour.lightnessF() < 0.45) {
        return colour.lighter(170);
    }
    return colour;
}

// Means of runs of samples, so a line has at most kMostPoints points. x: minutes before now.
QList<QPointF> Points(const std::vector<TrendSeries::Sample>& samples,
                      TrendSeries::Clock::time_point now) {
    QList<QPointF> points;
    if (samples.empty()) {
        return points;
    }
    // run is the ceiling of size/240, the number of samples averaged into one point. 240 samples
    // give runs of 1, 241 give runs of 2 and 121 points, and 600 give runs of 3 and 200 points.
    const std::size_t run = (samples.size() + kMostPoints - 1) / kMostPoints;
    points.reserve(static_cast<qsizetype>(samples.size() / run + 1));
    for (std::size_t first = 0; first < samples.size(); first += run) {
        // The last run may be shorter; its mean divides by its own length, not by run.
        const std::size_t end = std::min(samples.size(), first + run);
        double sum = 0.0;
        for (std::size_t i = first; i < end; ++i) {
            sum += samples[i].value;
        }
        // Each point sits at the start of its run's first sample, as a negative minute count: a
        // sample started 90 seconds ago lands at x = -1.5.
        const double minutes =
            -std::chrono::duration<double>(now - samples[first].start).count() / 60.0;
        points.push_back(QPointF(minutes, sum / static_cast<double>(end - first)));
    }
    return points;
}

}  // namespace

CActivityDock::CActivityDock(CMainFrame& frame, SettingsBackend& backend)
    : QDockWidget(TableText(StringId::ActivityPanelTitle), &frame),
      frame_(frame),
      backend_(backend) {
    setObjectName(QStringLiteral("ActivityPanel"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // The charts go in a scroll area so five charts, each at least 160 pixels high, stay usable in
    // a short dock.
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto* panel = new QWidget(area);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    panel->setMinimumWidth(kPanelLeast);
    area->setWidget(panel);
    // The charts scroll up and down, never sideways: the panel is as wide as they are.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area must fit the panel's least width plus a vertical scroll bar and a small
    // allowance, or the charts would be clipped once the bar appears.
    area->setMinimumWidth(kPanelLeast + area->verticalScrollBar()->sizeHint().width() + 4);
    setWidget(area);

    using A = ActivityTrends;
    using P = AsyncProcessPage;
    // The x axis of every chart counts minutes before now.
    MakeChart(kClients, TableText(StringId::ActivityClientsChart),
              {{A::kClientsConnected, TableText(StringId::ActivityClientsLine), {}}});
    // Bytes in and out share one chart; no colour is given, so they take the chart's own colours.
    MakeChart(kBytes, TableText(StringId::ActivityBytesChart),
              {{A::kBytesReadPerSecond, TableText(StringId::ActivityBytesInLine), {}},
               {A::kBytesWrittenPerSecond, TableText(StringId::ActivityBytesOutLine), {}}});
    std::vector<Line> levels;
    // Adds one line for each slot from 0 through kLevels inclusive, that is kLevels + 1 lines,
    // each named by the level's short word and coloured by LevelColour.
    for (std::size_t slot = 0; slot <= DebugMessagePage::kLevels; ++slot) {
        levels.push_back({A::DebugLevelSeries(static_cast<std::uint32_t>(slot)),
                          ShortWord(CPageCounts::LevelName(slot)), LevelColour(slot)});
    }
    MakeChart(kDebug, TableText(StringId::ActivityDebugChart), levels);
    std::vector<Line> states;
    // The four states come in this order, which is also the order of their lines and legend
    // entries.
    for (std::int32_t state : {P::kWaiting, P::kRunning, P::kComplete, P::kError}) {
        states.push_back(
            {A::AsyncStateSeries(state), ToQ(P::StateWord(state)), StateColour(state)});
    }
    MakeChart(kAsync, TableText(StringId::ActivityAsyncChart), states);
    MakeChart(kRefreshTime, TableText(StringId::ActivityRefreshChart),
              {{A::kRefreshSeconds, TableText(StringId::ActivityRefreshLine), {}}});
    // Charts are stacked in enum order, each followed by its legend when it has one; the stretch
    // below keeps them at the top.
    for (const ChartParts& parts : charts_) {
        layout->addWidget(parts.view);
        if (parts.legend != nullptr) {
            layout->addWidget(parts.legend);
        }
    }
    layout->addStretch(1);
    // Colours are applied once here, and changeEvent applies them again on each palette change.
    ApplyPalette();

    // The baselines are taken from the engine now, so counts and cycles from before the panel
    // existed are not recorded as a burst at the first poll or drain.
    lastReceived_ = frame.Engine().Debug().ReceivedByLevel();
    lastCycles_ = frame.Engine().RefreshCycles();
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &CActivityDock::RecordRefreshIfNew);
    poll_->start(kPollMs);
    redraw_ = new QTimer(this);
    // Recording goes on while the panel is hidden and only drawing is skipped; the toggled handler
    // below redraws at once when the panel is shown.
    connect(redraw_, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            Redraw();
        }
    });
    redraw_->start(kRedrawMs);
    connect(&frame.View(), &CMonitorView::debugMessagesDrained, this,
            &CActivityDock::RecordDrainedMessages);

    QAction* toggle = toggleViewAction();
    toggle->setText(TableText(StringId::ActivityMenuItem));
    toggle->setObjectName(QStringLiteral("ShowActivity"));
    toggle->setStatusTip(TableText(StringId::ActivityPrompt));
    // The toggle is added to each top-level menu whose text is exactly "&View"; if there is none,
    // it appears in no menu.
    for (QAction* top : frame.menuBar()->actions()) {
        if (top->menu() != nullptr && top->text() == QStringLiteral("&View")) {
            top->menu()->addSeparator();
            top->menu()->addAction(toggle);
        }
    }

    // The panel is docked on the right and hidden by default; a stored place that parses then
    // overrides both.
    frame.addDockWidget(Qt::RightDockWidgetArea, this);
    hide();
    if (std::optional<std::string> stored =
            WindowSettings(backend_).Text(WindowSettings::kActivityPanelName)) {
        ApplyPlace(QString::fromStdString(*stored));
    }
    // These handlers are connected only after the stored place is applied, so applying it neither
    // redraws nor stores the place again.
    connect(toggle, &QAction::toggled, this, [this](bool on) {
        if (on) {
            Redraw();
        }
    });
    // What the user chose; the panel also hides and shows with the window.
    connect(toggle, &QAction::triggered, this, [this] { StorePlace(); });
    // Floating, docking and moving between areas each store the new place; StorePlace ignores them
    // while restoring_ is set or the window is hidden.
    connect(this, &QDockWidget::topLevelChanged, this, [this] { StorePlace(); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this] { StorePlace(); });
}

void CActivityDock::MakeChart(Chart chart, const QString& title, const std::vector<Line>& lines) {
    // Builds one chart into charts_[chart]. The series and axes are parented to the chart, the
    // chart is owned by its view, and the view and legend are parented to the panel, so nothing
    // here is freed by hand.
    ChartParts& parts = charts_[chart];
    parts.chart = new QChart();
    parts.chart->setTitle(title);
    QFont small = parts.chart->font();
    // The title, the legend and the axis labels all use 85% of the chart's font size.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    parts.chart->setTitleFont(small);
    parts.chart->legend()->setFont(small);
    parts.chart->setMargins(QMargins(2, 2, 2, 2));
    parts.chart->setBackgroundRoundness(0);
    // The legend is the panel's own, under the chart: the chart's cuts its words short.
    parts.chart->legend()->setVisible(false);
    parts.x = new QValueAxis(parts.chart);
    // The x axis spans the last hour, from -60 to 0 minutes, with five ticks at -60, -45, -30, -15
    // and 0.
    parts.x->setRange(-60.0, 0.0);
    parts.x->setTickCount(5);
    parts.x->setLabelFormat(QStringLiteral("%d"));
    // The bytes chart gets a category axis, which is a QValueAxis subclass. LabelBytes can then
    // put byte texts at chosen values while the rest of the code still treats y as a value axis.
    if (chart == kBytes) {
        auto* labelled = new QCategoryAxis(parts.chart);
        labelled->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        parts.y = labelled;
    } else {
        parts.y = new QValueAxis(parts.chart);
    }
    // The range stays 0 to 1 until the first Redraw sets one from the data; refresh times keep two
    // decimals, the counts none.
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
        // A given colour is kept as a property as well as set on the pen. ApplyPalette can then
        // derive the legible colour from it each time, instead of lightening an already lightened
        // pen.
        if (line.colour.isValid()) {
            QPen pen(line.colour);
            pen.setWidthF(1.5);
            series->setPen(pen);
            series->setProperty(kOwnColour, line.colour);
        }
        parts.chart->addSeries(series);
        series->attachAxis(parts.x);
        series->attachAxis(parts.y);
        parts.lines.push_back(series);
        // lines and sources are pushed together, so index i of each refers to the same line.
        parts.sources.push_back(line.source);
    }
    // The view owns the chart.
    parts.view = new QChartView(parts.chart, this);
    parts.view->setObjectName(QStringLiteral("ActivityChart%1").arg(static_cast<int>(chart)));
    parts.view->setRenderHint(QPainter::Antialiasing, true);
    parts.view->setMinimumHeight(kChartHeight);
    // Only charts of several lines get a legend; for them, legendLabels holds one label per line,
    // in line order.
    if (lines.size() > 1) {
        parts.legend = new QWidget(this);
        parts.legend->setObjectName(
            QStringLiteral("ActivityLegend%1").arg(static_cast<int>(chart)));
        // On the chart's paper, as a part of it.
        parts.legend->setAutoFillBackground(true);
        parts.legend->setBackgroundRole(QPalette::Base);
        auto* grid = new QGridLayout(parts.legend);
        grid->setContentsMargins(6, 0, 6, 4);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(2);
        for (std::size_t line = 0; line < lines.size(); ++line) {
            auto* label = new QLabel(parts.legend);
            label->setTextFormat(Qt::RichText);
            QFont small = label->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            label->setFont(small);
            const int index = static_cast<int>(line);
            grid->addWidget(label, index / kLegendColumns, index % kLegendColumns);
            parts.legendLabels.push_back(label);
        }
        for (int column = 0; column < kLegendColumns; ++column) {
            grid->setColumnStretch(column, 1);
        }
    }
}

void CActivityDock::RecordRefreshIfNew() {
    MonitorEngine& engine = frame_.Engine();
    const int cycles = engine.RefreshCycles();
    // Nothing is recorded until the cycle count changes, so one refresh is recorded once however
    // many polls see it.
    if (cycles == lastCycles_) {
        return;
    }
    lastCycles_ = cycles;
    ActivityTrends::RefreshFigures figures;
    // One RefreshFigures gathers the client count, the total rates, the process counts by state
    // and the refresh duration at the same moment.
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
        // For example, 10 before and 14 now adds 4, while 10 before and 3 now adds 3; levels with
        // nothing new record nothing.
        if (added > 0) {
            trends_.RecordDebugMessages(now, static_cast<std::uint32_t>(slot), added);
        }
    }
    // The baseline moves to the counts just read, so the next batch counts only what arrives after
    // this one.
    std::copy(received.begin(), received.end(), lastReceived_.begin());
}

void CActivityDock::Redraw() {
    const auto now = ActivityTrends::Clock::now();
    // Each chart's y range is set from the highest mean drawn across all of its lines.
    for (ChartParts& parts : charts_) {
        double top = 0.0;
        for (std::size_t line = 0; line < parts.lines.size(); ++line) {
            // Samples(now) is asked with the same now used for the x positions, so every line of
            // every chart shares one time origin.
            QList<QPointF> points = Points(trends_.Of(parts.sources[line]).Samples(now), now);
            for (const QPointF& point : points) {
                top = std::max(top, point.y());
            }
            parts.lines[line]->replace(points);
        }
        // This leaves 10% headroom above the highest point: a top of 50 gives 0 to 55. An empty or
        // all-zero chart gets 0 to 1 rather than an empty range.
        parts.y->setRange(0.0, top > 0.0 ? top * 1.1 : 1.0);
        if (&parts == &charts_[kBytes]) {
            // The byte labels use the range just set, so the top label matches the axis end.
            LabelBytes(parts, parts.y->max());
        }
    }
}

void CActivityDock::LabelBytes(ChartParts& parts, double top) {
    // Only called for the bytes chart, whose y axis is the QCategoryAxis made in MakeChart.
    auto* axis = static_cast<QCategoryAxis*>(parts.y);
    ValueFormat::Options options;
    // Without a client page model, the default options are used.
    if (const CListPageModel* clients = frame_.View().PageModel(Tab::Clients)) {
        options = clients->Format();
    }
    QStringList labels;
    // Three labels go at 0, half and the top: a top of 2048 puts them at 0, 1024 and 2048, written
    // as the client list would write those numbers.
    for (int tick = 0; tick <= 2; ++tick) {
        labels.push_back(BytesText(top * tick / 2.0, options));
    }
    // The axis is rebuilt only when a label's text changes, so a steady range costs nothing on
    // each redraw.
    if (labels == axis->categoriesLabels()) {
        return;
    }
    // Old categories are removed by their labels before the new ones are appended.
    for (const QString& label : axis->categoriesLabels()) {
        axis->remove(label);
    }
    axis->setStartValue(0.0);
    for (int tick = 0; tick <= 2; ++tick) {
        // A label that would repeat (a tiny range) is left out.
        axis->append(labels[tick], top * tick / 2.0);
    }
}

QStringList CActivityDock::ValueLabels(Chart chart) const {
    const ChartParts& parts = charts_[chart];
    // The bytes chart reports its category labels as they are.
    if (auto* labelled = qobject_cast<QCategoryAxis*>(parts.y)) {
        return labelled->categoriesLabels();
    }
    QStringList labels;
    const QString format = parts.y->labelFormat();
    // Other charts report the texts their ticks would show, evenly spaced from min to max in the
    // axis's own format: a range of 0 to 12 with three ticks gives "0", "6" and "12".
    for (int tick = 0; tick < parts.y->tickCount(); ++tick) {
        const double value =
            parts.y->min() + (parts.y->max() - parts.y->min()) * tick / (parts.y->tickCount() - 1);
        labels.push_back(QString::asprintf(format.toLatin1().constData(), value));
    }
    return labels;
}

QString CActivityDock::LineName(Chart chart, int line) const {
    const ChartParts& parts = charts_[chart];
    // A line out of range, negative included, gives an empty string; LineColour gives an invalid
    // colour the same way.
    return line >= 0 && static_cast<std::size_t>(line) < parts.lines.size()
               ? parts.lines[static_cast<std::size_t>(line)]->name()
               : QString();
}

QColor CActivityDock::LineColour(Chart chart, int line) const {
    const ChartParts& parts = charts_[chart];
    return line >= 0 && static_cast<std::size_t>(line) < parts.lines.size()
               ? parts.lines[static_cast<std::size_t>(line)]->pen().color()
               : QColor();
}

// Slots 0 through 4 get their level colours; any other slot is grey.
QColor CActivityDock::LevelColour(std::size_t slot) {
    switch (slot) {
        case 0:
            return QColor(0x2e, 0x8b, 0x3a);  // success
        case 1:
            return QColor(0x2f, 0x6f, 0xb5);  // info
        case 2:
            return QColor(0xd8, 0xa2, 0x00);  // warning
        case 3:
            return QColor(0xd3, 0x2f, 0x2f);  // error
        case 4:
            return QColor(0x6d, 0x0f, 0x0f);  // fatal
        default:
            return QColor(0x80, 0x80, 0x80);
    }
}

// Any state other than these four is grey.
QColor CActivityDock::StateColour(std::int32_t state) {
    switch (state) {
        case AsyncProcessPage::kWaiting:
            return QColor(0xe0, 0xa0, 0x00);
        case AsyncProcessPage::kRunning:
            return QColor(0x2f, 0x6f, 0xb5);
        case AsyncProcessPage::kComplete:
            return QColor(0x2e, 0x8b, 0x3a);
        case AsyncProcessPage::kError:
            return QColor(0xc6, 0x28, 0x28);
        default:
            return QColor(0x80, 0x80, 0x80);
    }
}

int CActivityDock::PointCount(Chart chart, int line) const {
    const ChartParts& parts = charts_[chart];
    // Counts what Redraw last drew after averaging, not the samples kept: 600 samples give 200
    // points. A line out of range gives 0.
    return line >= 0 && static_cast<std::size_t>(line) < parts.lines.size()
               ? static_cast<int>(parts.lines[static_cast<std::size_t>(line)]->count())
               : 0;
}

// The charts take the window's colours, so they read on a light and on a dark palette.
void CActivityDock::ApplyPalette() {
    // The chart background, title, axis labels, grid and the view's own background all follow the
    // panel's palette.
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
        // Only charts with a legend are walked here; the one-line charts were built with no own
        // colour to adjust.
        for (std::size_t line = 0; line < parts.legendLabels.size(); ++line) {
            QLineSeries* series = parts.lines[line];
            // The pen is recomputed from the stored own colour, not from the current pen, so
            // switching palettes back and forth never lightens a line twice.
            const QColor colour = series->property(kOwnColour).value<QColor>();
            if (colour.isValid()) {
                QPen pen = series->pen();
                pen.setColor(Legible(colour, colours.color(QPalette::Base)));
                series->setPen(pen);
            }
            // The legend's square takes the pen's colour after adjustment, and the name is
            // HTML-escaped because the label renders rich text.
            parts.legendLabels[line]->setText(
                QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                    .arg(series->pen().color().name(), series->name().toHtmlEscaped()));
        }
    }
}

void CActivityDock::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    // Opened, not the window coming back from an icon: after the window has laid the panel out
    // at the width it asks for.
    if (!event->spontaneous()) {
        // Deferred to the event loop, so the main window has already given the dock its first size
        // before KeepListRoom reads and trims it.
        QTimer::singleShot(0, this, &CActivityDock::KeepListRoom);
    }
}

void CActivityDock::KeepListRoom() {
    if (isFloating() || !isVisible()) {
        return;
    }
    const Qt::DockWidgetArea area = frame_.dockWidgetArea(this);
    const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    if (!beside) {
        // Above or below the list, only the height is capped, never grown: in a 900-pixel-high
        // window the panel is cut to 300 if it is taller.
        const int room = frame_.height() / kListShare;
        if (height() > room) {
            frame_.resizeDocks({this}, {room}, Qt::Vertical);
        }
        return;
    }
    // The width it asks for, within its part of the window.
    const int wanted = kPanelWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    const int width =
        std::max(std::min(wanted, frame_.width() / kListShare), minimumSizeHint().width());
    if (width != this->width()) {
        frame_.resizeDocks({this}, {width}, Qt::Horizontal);
    }
}

void CActivityDock::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    // Only palette changes matter here; switching to a dark palette lightens the dark line colours
    // again.
    if (event->type() == QEvent::PaletteChange) {
        ApplyPalette();
    }
}

// Shown, docked right, not floating, at 10,20 with size 360x500 gives "1,2,0,10,20,360,500". Qt's
// dock area values are 1 for left, 2 for right, 4 for top and 8 for bottom.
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
    // The text needs exactly seven fields; a single field that is not an integer rejects the whole
    // text.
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
    // Only a single dock area is accepted; 0 or a combination of areas is rejected before anything
    // changes.
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea &&
        area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea) {
        return;
    }
    // restoring_ stays set through the docking, floating and visibility changes below, so the
    // signals they raise do not store the place being applied.
    restoring_ = true;
    frame_.addDockWidget(area, this);
    setFloating(values[2] != 0);
    // Stored geometry is used only when floating with a positive size, each side capped at 4096
    // pixels; when docked, the window lays the panel out.
    if (values[2] != 0 && values[5] > 0 && values[6] > 0) {
        setGeometry(values[3], values[4], std::min(values[5], 4096), std::min(values[6], 4096));
    }
    setVisible(values[0] != 0);
    restoring_ = false;
}

void CActivityDock::closeEvent(QCloseEvent* event) {
    QDockWidget::closeEvent(event);
    if (event->isAccepted()) {
        // Only an accepted close is stored, and it is stored as hidden by overriding the
        // visibility field.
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
        // The visibility digit is the first character of PlaceText, so it can be overwritten in
        // place.
        place[0] = *visible ? QLatin1Char('1') : QLatin1Char('0');
    }
    // The text is written under the panel's name, where the constructor reads it back on the next
    // start.
    WindowSettings(backend_).SetText(WindowSettings::kActivityPanelName, place.toStdString());
}

}  // namespace farweave
