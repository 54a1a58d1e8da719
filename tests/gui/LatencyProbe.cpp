// How long the window's event loop goes unanswered while a refresh runs: the real main frame
// against the simulator with 1,000 asynchronous processes, each reply held for a network round
// trip. Prints the longest gap between the ticks of a 5 ms timer during a refresh started as
// F5 starts it, and for comparison with the refresh run on the window's own thread.
//
//   gui_latency_probe [ROUND_TRIP_MS=20] [DEPTH=default]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "ui/CMainFrame.h"
#include "ui/CommandTable.h"

using namespace farweave;

namespace {

// Result of one measurement: longestMs is the widest gap between consecutive ticks of the timer,
// and refreshMs is the time from calling start until done held.
struct Gap {
    qint64 longestMs = 0;
    qint64 refreshMs = 0;
};

// Ticks every 5 ms while start runs and events are pumped until done holds, for at most ten
// minutes; each tick records the time since the one before, so a blocked loop shows as one wide
// gap, for example 180 ms instead of about 5.
template <typename Start, typename Done>
Gap Measure(Start start, Done done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    const qint64 begin = clock.elapsed();
    start();
    PumpUntil(done, std::chrono::minutes(10));
    const qint64 end = clock.elapsed();
    // The stretch after the last tick counts too, so a loop blocked right up to the end still
    // reports its gap.
    longest = std::max(longest, end - last);
    ticker.stop();
    return {longest, end - begin};
}

}  // namespace

int main(int argc, char** argv) {
    // A platform already set in the environment is kept; otherwise offscreen lets the probe run
    // without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // atoi yields 0 for text that is not a number, which means no added latency.
    const int roundTrip = argc > 1 ? std::atoi(argv[1]) : 20;
    // Left empty, the engine picks its own depth; the printed depth is read back from the engine.
    std::optional<std::size_t> depth;
    if (argc > 2) {
        depth = static_cast<std::size_t>(std::atoi(argv[2]));
    }
    BrokerOptions options = SmallWorld();
    options.world.clientCount = 100;
    options.world.periodicCount = 100;
    options.world.asyncCount = 1000;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        std::fprintf(stderr, "simulator: %s\n", broker.LastError().c_str());
        return 1;
    }
    CMonitorSession::Options frameOptions;
    frameOptions.backend = std::make_unique<MemorySettingsBackend>();
    frameOptions.engine.commandLineServer = WideString(u"127.0.0.1");
    frameOptions.engine.commandLinePort = broker.Port();
    // Generous, so that a thousand delayed replies are not cut off by the timeout.
    frameOptions.engine.replyTimeout = std::chrono::seconds(120);
    frameOptions.engine.pipelineDepth = depth;
    // A no-op quit and a box that always answers Ok keep any dialog from blocking the pumped loop.
    frameOptions.quit = [] {};
    frameOptions.boxResponder = [](const BoxRequest&) { return BoxAnswer::Ok; };
    CMonitorSession session(std::move(frameOptions));
    CMainFrame frame(session);
    frame.resize(1240, 680);
    frame.Start();
    frame.show();
    MonitorEngine& engine = frame.Engine();
    // The first refresh runs before latency is added, so start-up is not measured.
    PumpUntil([&] { return engine.RefreshCycles() > 0 && !engine.IsRetrieving(); });
    broker.SetReplyLatency(roundTrip);

    const auto cycles = [&] { return engine.RefreshCycles(); };
    auto before = cycles();
    // The F5 path counts as done only once a new cycle is recorded and no background command
    // remains.
    Gap f5 = Measure([&] { frame.RunCommand(kCmdRefreshNow); },
                     [&] { return cycles() > before && !engine.BackgroundCommandRunning(); });
    before = cycles();
    // RefreshAll is called directly on the window's thread, as the comparison case.
    Gap onWindowThread = Measure([&] { engine.RefreshAll(); }, [&] { return cycles() > before; });
    std::printf("round trip %d ms, depth %zu: F5 refresh %lld ms, longest event-loop gap %lld ms; "
                "the same refresh on the window's thread: %lld ms, gap %lld ms\n",
                roundTrip, engine.PipelineDepth(), static_cast<long long>(f5.refreshMs),
                static_cast<long long>(f5.longestMs), static_cast<long long>(onWindowThread.refreshMs),
                static_cast<long long>(onWindowThread.longestMs));
    frame.Shutdown();
    broker.Stop();
    return 0;
}
