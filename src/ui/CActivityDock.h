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
class QLineSeries;
class QTimer;
class QValueAxis;

namespace farweave {

class CMainFrame;
class SettingsBackend;

// The Activity panel: small charts of the last hour, kept in memory of a fixed size. Every
// refresh the engine applies adds the clients connected, the bytes per second in and out, the
// asynchronous processes by state and how long the refresh took; every batch of debug
// messages adds their number by level. Hidden at first; where it is and whether it shows are
// remembered.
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

    // "visible,area,floating,left,top,width,height" of the panel, and back.
    QString PlaceText() const;
    void ApplyPlace(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Line {
        ActivityTrends::Series source;
        QString name;
    };
    struct ChartParts {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QValueAxis* x = nullptr;
        QValueAxis* y = nullptr;
        std::vector<QLineSeries*> lines;
        std::vector<ActivityTrends::Series> sources;
    };

    void MakeChart(Chart chart, const QString& title, const std::vector<Line>& lines);
    void ApplyPalette();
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
};

}  // namespace farweave
