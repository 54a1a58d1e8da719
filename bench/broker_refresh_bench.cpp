// The monitor's whole refresh cycle (client list, periodic processes, asynchronous processes)
// against the in-process simulator over loopback, with the simulator holding each reply for a
// network round trip (replies in order, so requests in flight overlap), at one request at a
// time and at the default pipeline depth. Reports wall time, the round trips that time stands
// for, the most requests awaiting replies at once, and the peak memory of the cycle.
//
// The one-at-a-time cases at 20 ms take minutes (7,000 round trips for 1,000 asynchronous
// processes); --benchmark_filter='/20ms/window' runs the pipelined ones alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/MachineSettings.h"
#include "app/MemorySettingsBackend.h"
#include "broker/BrokerSimulator.h"
#include "session/MonitorEngine.h"
#include "session/ViewHost.h"

namespace farweave {
namespace {

// A front end that shows nothing and runs UI work where it is asked.
class SilentHost : public ViewHost {
  public:
    void SetTitle(const WideString&) override {}
    void SetStatusText(const WideString&) override {}
    BoxAnswer ShowMessageBox(const WideString&, const WideString&, BoxIcon, BoxButtons buttons,
                             bool) override {
        return DefaultAnswer(buttons);
    }
    void PostQuit() override {}
    void ShowPageArea(PageArea) override {}
    bool RunOnUi(const std::function<void()>& work) override {
        work();
        return true;
    }
    void DebugMessagesQueued() override {}
};

// The peak resident size starts again from the current one (Linux: clear_refs 5).
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void RefreshCycle(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int periodic = static_cast<int>(state.range(1));
    const int async = static_cast<int>(state.range(2));
    const int roundTripMs = static_cast<int>(state.range(3));
    const bool window = state.range(4) != 0;

    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.clientCount = clients;
    options.world.periodicCount = periodic;
    options.world.asyncCount = async;
    options.world.debugRate = 0;
    BrokerSimulator simulator(options);
    if (!simulator.Start()) {
        state.SkipWithError(simulator.LastError().c_str());
        return;
    }
    SilentHost host;
    MonitorEngine::Options engineOptions;
    engineOptions.commandLineServer = WideString(u"127.0.0.1");
    engineOptions.commandLinePort = simulator.Port();
    engineOptions.refreshThread = false;
    engineOptions.replyTimeout = std::chrono::seconds(60);
    engineOptions.pipelineDepth = window ? MachineSettings::kDefaultPipelineDepth : std::size_t{1};
    MonitorEngine engine(host, std::make_unique<MemorySettingsBackend>(), engineOptions);
    // Logon and the start-up cycle on a fast link; the measured cycles see the round trip.
    engine.Start();
    simulator.SetReplyLatency(roundTripMs);

    std::uint64_t mostOutstanding = 0;
    std::uint64_t requests = 0;
    bool answered = true;
    double peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        ResetPeakMemory();
        const auto begin = std::chrono::steady_clock::now();
        engine.RefreshAll();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        seconds += took.count();
        peak = std::max(peak, PeakMemoryMiB());
        RefreshReport report = engine.LastRefresh();
        mostOutstanding = std::max(mostOutstanding, report.mostOutstanding);
        requests = report.requests;
        answered = answered && report.answered;
    }
    engine.Shutdown();
    simulator.Stop();
    if (!answered) {
        state.SkipWithError("a cycle was not answered in full");
        return;
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["most_outstanding"] = static_cast<double>(mostOutstanding);
    state.counters["peak_MiB"] = peak;
    if (roundTripMs > 0) {
        // The cycle's wall time in round trips.
        state.counters["round_trips"] =
            seconds / static_cast<double>(state.iterations()) * 1000.0 / roundTripMs;
    }
    state.SetLabel(std::to_string(clients) + "/" + std::to_string(periodic) + "/" +
                   std::to_string(async) + " " + std::to_string(roundTripMs) + "ms " +
                   (window ? "window" : "single"));
}

void Worlds(benchmark::internal::Benchmark* b) {
    const std::int64_t worlds[][3] = {
        {10000, 0, 0}, {0, 1000, 0}, {0, 0, 1000}, {1000, 100, 100}, {100, 20, 300}};
    for (std::int64_t roundTrip : {0, 1, 20}) {
        for (const auto& world : worlds) {
            for (std::int64_t window : {0, 1}) {
                b->Args({world[0], world[1], world[2], roundTrip, window});
            }
        }
    }
    b->ArgNames({"clients", "periodic", "async", "ms", "window"});
}

BENCHMARK(RefreshCycle)
    ->Apply(Worlds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace farweave
