#pragma once

#include <QDockWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pages/ActivityTrends.h"
#include "pages/PageCounts.h"

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QTimer;
class QValueAxis;
class QWidget;

namespace farweave {

class CMainFrame;
class SettingsBackend;

// The Activity panel: small charts of the last hour, kept in memory of a fixed size. Every
// refresh the engine applies adds the clients connected, the bytes per second in and out, the
// asynchronous processes by state and how long the refresh took; every batch of debug
// messages adds their number by level. Levels and states have the colours and the words the
// lists give them, bytes the units View > Values asks for. Hidden at first; where it is and
// whether it shows are remembered.
class CActivityDock : public QDockWidget {
    Q_OBJECT

  public:
    enum Chart : int { kClients = 0, kBytes, kDebug, kAsync, kRefreshTime, kCharts };

    CActivityDock(CMainFrame& frame, SettingsBackend& backend);

    ActivityTrends& Trends() { return trends_; }
    // Records the last refresh when the engine finished one since the last call.
    void RecordRefreshIfNew();
    // Records the debug messages the page took since the last call.
    void RecordDrainedMessages();
    // Draws every chart from the trends now.
    void Redraw();
    QChartView* ChartView(Chart chart) const { return charts_[chart].view; }
    // The points drawn of one line of a chart.
    int PointCount(Chart chart, int line) const;
    // A line's name and colour, as its legend shows them.
    QString LineName(Chart chart, int line) const;
    QColor LineColour(Chart chart, int line) const;
    // The texts beside the values axis, bottom first.
    QStringList ValueLabels(Chart chart) const;
    // The legend under a chart; null for a chart of one line.
    QWidget* Legend(Chart chart) const { return charts_[chart].legend; }

    // The colours of the lists: those of the debug levels' and the process states' images.
    static QColor LevelColour(std::size_t slot);
    static QColor StateColour(std::int32_t state);

    // "visible,area,floating,left,top,width,height" of the panel, and back.
    QString PlaceText() const;
    void ApplyPlace(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Line {
        ActivityTrends::Series source;
        QString name;
        // Invalid: the chart's own.
        QColor colour;
    };
    struct ChartParts {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QValueAxis* x = nullptr;
        QValueAxis* y = nullptr;
        std::vector<QLineSeries*> lines;
        std::vector<ActivityTrends::Series> sources;
        QWidget* legend = nullptr;
        std::vector<QLabel*> legendLabels;
    };

    void MakeChart(Chart chart, const QString& title, const std::vector<Line>& lines);
    void ApplyPalette();
    void LabelBytes(ChartParts& parts, double top);
    // Docked beside the list, the panel takes no more than a part of the window.
    void KeepListRoom();
    // visible: in place of what the panel says now (it is closing).
    void StorePlace(std::optional<bool> visible = std::nullopt);

    CMainFrame& frame_;
    SettingsBackend& backend_;
    ActivityTrends trends_;
    std::array<ChartParts, kCharts> charts_;
    QTimer* redraw_ = nullptr;
    QTimer* poll_ = nullptr;
    int lastCycles_ = 0;
    PageCounts::Levels lastReceived_{};
    bool restoring_ = false;
    bool placed_ = false;
};

}  // namespace farweave
