// What the window's list insight costs on the UI thread: an applied refresh of 10,000 clients
// (and of the 65,535 of the largest broker) with the rate columns shown and a filter active, the
// event loop's longest gap while the broker floods 100,000 debug messages a second with the
// Activity panel open, and the whole window on the largest broker: refreshes, scrolling,
// sorting and typing a filter, with the memory it takes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchClients.h"
#include "app/MemorySettingsBackend.h"
#include "broker/BrokerSimulator.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/CActivityDock.h"
#include "ui/CFilterBar.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorSession.h"
#include "ui/CMonitorView.h"
#include "ui/ClientRateColumns.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using bench::Clients;
using bench::kClients;
using bench::kLargestBroker;

// Apply, filter and the view's response, as one refresh on the UI thread; the cells are
// formatted when the filter or the view asks for them. range(0):
// 1 with the rate columns shown and the filter "billing" active, 0 without either; range(1):
// the clients.
void BM_WindowClientRefresh(benchmark::State& state) {
    const bool insight = state.range(0) != 0;
    const int clients = static_cast<int>(state.range(1));
    ClientListPage::ListFetch fetch[2];
    fetch[0].connected = fetch[1].connected = true;
    fetch[0].records = Clients(0, clients);
    fetch[1].records = Clients(10, clients);
    ClientRates::Clock::time_point now{};
    ClientListPage page([](unsigned id) { return WideString::Formatted(L"H%u", id); },
                        [&now] { return now; });
    page.SetUpColumns({});
    CListPageModel model(page);
    if (insight) {
        model.SetExtraColumns(ClientRateColumns::Columns());
    }
    CListPageView view(model);
    view.resize(1200, 700);
    view.show();
    if (insight) {
        view.SetExtraColumnsShown(0xf);
        view.SetRowFilter(RowFilter("billing"));
    }
    int k = 0;
    for (auto _ : state) {
        now += 5s;
        page.ApplyClients(fetch[k ^= 1], 1);
        QCoreApplication::processEvents();
    }
    state.counters["shown"] = view.ShownRowCount();
    state.SetItemsProcessed(state.iterations() * clients);
}
BENCHMARK(BM_WindowClientRefresh)
    ->Args({0, kClients})
    ->Args({1, kClients})
    ->Args({0, kLargestBroker})
    ->Args({1, kLargestBroker})
    ->Unit(benchmark::kMillisecond);

// A window's session on the simulator at port, every box answered by default.
CMonitorSession::Options SessionOn(std::uint16_t port) {
    CMonitorSession::Options options;
    options.backend = std::make_unique<MemorySettingsBackend>();
    options.engine.commandLineServer = WideString(u"127.0.0.1");
    options.engine.commandLinePort = port;
    options.boxResponder = [](const BoxRequest& request) {
        return QtViewHost::DefaultAnswer(request.buttons);
    };
    options.quit = [] {};
    return options;
}

// Drawing every chart of the Activity panel from an hour of full trends.
void BM_ActivityRedraw(benchmark::State& state) {
    BrokerOptions options;
    options.port = 0;
    options.world.debugRate = 0;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    CMonitorSession session(SessionOn(broker.Port()));
    {
        CMainFrame frame(session);
        frame.show();
        auto* dock = frame.findChild<CActivityDock*>();
        dock->toggleViewAction()->trigger();
        ActivityTrends& trends = dock->Trends();
        const auto end = ActivityTrends::Clock::now();
        for (auto at = end - ActivityTrends::kSpan; at <= end; at += 1s) {
            ActivityTrends::RefreshFigures figures;
            figures.clientsConnected = 10000;
            figures.rates.clientsWithRate = 10000;
            figures.rates.sum.bytesReadPerSecond = 1e6;
            figures.refreshTime = 30ms;
            trends.RecordRefresh(at, figures);
            for (std::uint32_t level = 0; level < 5; ++level) {
                trends.RecordDebugMessages(at, level, 1000 + level);
            }
        }
        for (auto _ : state) {
            dock->Redraw();
            dock->repaint();
            QCoreApplication::processEvents();
        }
        frame.Shutdown();
    }
    broker.Stop();
}
BENCHMARK(BM_ActivityRedraw)->Unit(benchmark::kMillisecond);

// The whole window against the simulator sending 100,000 messages a second, the Activity panel
// open and drawing: the longest time the event loop did not turn (a 5 ms timer's late ticks).
void BM_WindowFloodLatency(benchmark::State& state) {
    BrokerOptions options;
    options.port = 0;
    options.world.clientCount = 50;
    options.world.debugRate = 0;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    CMonitorSession session(SessionOn(broker.Port()));
    double worstMs = 0.0;
    double gapSum = 0.0;
    int ticks = 0;
    int longGaps = 0;
    std::uint64_t received = 0;
    std::size_t trendBytes = 0;
    {
        CMainFrame frame(session);
        frame.Start();
        frame.show();
        auto* dock = frame.findChild<CActivityDock*>();
        if (state.range(0) != 0) {
            dock->toggleViewAction()->trigger();
        }
        QElapsedTimer start;
        start.start();
        while (start.elapsed() < 3000 && session.Engine().RefreshCycles() == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        broker.SetDebugRate(100000.0);
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            qint64 last = clock.nsecsElapsed();
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                qint64 at = clock.nsecsElapsed();
                const double gap = static_cast<double>(at - last) / 1e6;
                worstMs = std::max(worstMs, gap);
                longGaps += gap > 100.0 ? 1 : 0;
                gapSum += gap;
                ++ticks;
                last = at;
            });
            tick.start(5);
            while (clock.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
        }
        broker.SetDebugRate(0);
        for (std::uint64_t count : session.Engine().Debug().ReceivedByLevel()) {
            received += count;
        }
        trendBytes = dock->Trends().MemoryBytes();
        frame.Shutdown();
    }
    broker.Stop();
    state.counters["worst_gap_ms"] = worstMs;
    state.counters["mean_gap_ms"] = ticks > 0 ? gapSum / ticks : 0.0;
    state.counters["gaps_over_100ms"] = longGaps;
    state.counters["messages_taken"] = static_cast<double>(received);
    state.counters["trend_bytes"] = static_cast<double>(trendBytes);
}
// range(0): 1 with the Activity panel open, 0 without it.
BENCHMARK(BM_WindowFloodLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of the process in MiB (0 where /proc does not say).
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0.0;
}

// The longest time the event loop did not turn (a 5 ms timer's late ticks) while the steps run
// on it one after another, each followed by settle milliseconds of events.
double WorstGapMs(int steps, const std::function<void(int)>& step, int settleMs = 20) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double worst = 0.0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 at = clock.nsecsElapsed();
        worst = std::max(worst, static_cast<double>(at - last) / 1e6);
        last = at;
    });
    tick.start(5);
    for (int i = 0; i < steps; ++i) {
        step(i);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < settleMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // The last step's own time, had no tick come after it.
    worst = std::max(worst, static_cast<double>(clock.nsecsElapsed() - last) / 1e6);
    return worst;
}

// The whole window on the largest broker there can be (65,535 clients, the broker's clock
// running): the UI thread's longest stall while the refresh thread refreshes, while the list
// scrolls page by page and end to end, while it is sorted by one column after another and while
// a filter is typed letter by letter and erased; and the memory of window and simulator.
void BM_WindowLargestBroker(benchmark::State& state) {
    BrokerOptions options;
    options.port = 0;
    options.world.clientCount = kLargestBroker;
    options.world.debugRate = 0;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    const double brokerMiB = ResidentMiB();
    CMonitorSession session(SessionOn(broker.Port()));
    double firstMs = 0;
    double refreshGap = 0, cycleMs = 0, scrollGap = 0, sortGap = 0, filterGap = 0;
    double windowMiB = 0;
    int rows = 0;
    {
        CMainFrame frame(session);
        frame.resize(1280, 800);
        QElapsedTimer first;
        first.start();
        frame.Start();
        frame.show();
        MonitorEngine& engine = session.Engine();
        while (first.elapsed() < 120000 &&
               (engine.RefreshCycles() == 0 || engine.Clients().RowCount() == 0)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        firstMs = static_cast<double>(first.elapsed());
        rows = engine.Clients().RowCount();
        CListPageView& list = *frame.View().PageView(Tab::Clients);
        QLineEdit& box = *frame.View().FilterBar(Tab::Clients)->TextBox();
        for (auto _ : state) {
            // Refreshes as the refresh thread runs them: exchange there, rows applied here.
            constexpr int kRefreshes = 5;
            std::atomic<int> done{0};
            std::chrono::steady_clock::duration cycles{};
            std::thread refresher([&] {
                for (int i = 0; i < kRefreshes; ++i) {
                    while (!engine.TryRefresh()) {
                        std::this_thread::sleep_for(10ms);
                    }
                    cycles += engine.LastRefresh().duration;
                    done = i + 1;
                }
            });
            refreshGap = WorstGapMs(1, [&](int) {
                while (done < kRefreshes) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
            });
            refresher.join();
            cycleMs = std::chrono::duration<double, std::milli>(cycles).count() / kRefreshes;

            QScrollBar& bar = *list.verticalScrollBar();
            scrollGap = WorstGapMs(60, [&](int i) {
                if (i % 20 == 19) {
                    bar.triggerAction(i % 40 == 19 ? QAbstractSlider::SliderToMaximum
                                                   : QAbstractSlider::SliderToMinimum);
                } else {
                    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
                }
            });
            QHeaderView& header = *list.horizontalHeader();
            sortGap = WorstGapMs(8, [&](int i) { emit header.sectionClicked(i % 4 == 3 ? 0 : i); });
            const QString typed = QStringLiteral("billing");
            filterGap = WorstGapMs(2 * typed.size(), [&](int i) {
                const int length = i < typed.size() ? i + 1 : 2 * typed.size() - i - 1;
                box.setText(typed.left(length));
            });
            windowMiB = ResidentMiB();
        }
        frame.Shutdown();
    }
    broker.Stop();
    state.counters["rows"] = rows;
    state.counters["first_refresh_ms"] = firstMs;
    state.counters["refresh_cycle_ms"] = cycleMs;
    state.counters["refresh_worst_gap_ms"] = refreshGap;
    state.counters["scroll_worst_gap_ms"] = scrollGap;
    state.counters["sort_worst_gap_ms"] = sortGap;
    state.counters["filter_worst_gap_ms"] = filterGap;
    state.counters["rss_simulator_mib"] = brokerMiB;
    state.counters["rss_with_window_mib"] = windowMiB;
}
BENCHMARK(BM_WindowLargestBroker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farweave

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
