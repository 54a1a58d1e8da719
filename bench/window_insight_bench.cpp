// What the window's list insight costs on the UI thread: an applied refresh of 10,000 clients
// with the rate columns shown and a filter active, and the event loop's longest gap while the
// broker floods 100,000 debug messages a second with the Activity panel open.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchClients.h"
#include "app/MemorySettingsBackend.h"
#include "broker/BrokerSimulator.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/CActivityDock.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorSession.h"
#include "ui/ClientRateColumns.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using bench::Clients;
using bench::kClients;

// Apply, filter and the view's response, as one refresh on the UI thread; the cells are
// formatted when the filter or the view asks for them. range(0):
// 1 with the rate columns shown and the filter "billing" active, 0 without either.
void BM_WindowClientRefresh(benchmark::State& state) {
    const bool insight = state.range(0) != 0;
    ClientListPage::ListFetch fetch[2];
    fetch[0].connected = fetch[1].connected = true;
    fetch[0].records = Clients(0);
    fetch[1].records = Clients(10);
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
        if (filtered)
            view.SetRowFilter(RowFilter(getenv("FWF") ? getenv("FWF") : "billing"));
    }
    int k = 0;
    for (auto _ : state) {
        now += 5s;
        page.ApplyClients(fetch[k ^= 1], 1);
        QCoreApplication::processEvents();
    }
    state.counters["shown"] = view.ShownRowCount();
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_WindowClientRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
