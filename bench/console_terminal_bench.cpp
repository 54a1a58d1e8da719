// The console's full-screen view in a real terminal (a tmux pane) against the simulator: the
// longest time from a key to the screen that shows it, while the broker sends 100,000 debug
// messages a second and while every reply takes 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TmuxTerminal.h"
#include "broker/BrokerSimulator.h"

namespace farweave {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// range(0): the debug messages a second the broker sends while keys are pressed; range(1): the
// time the broker takes for every reply, in milliseconds. With a reply delay, every other key
// is F5, whose refresh then spends the round trips on the wire while the keys go on.
void BM_TerminalKeyToScreen(benchmark::State& state) {
    if (!test::TmuxTerminal::Available()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    std::string directory = (std::filesystem::temp_directory_path() / "farweave-tui-XXXXXX");
    if (::mkdtemp(directory.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    BrokerOptions options;
    options.port = 0;
    options.world.clientCount = 50;
    options.world.debugRate = 0;
    options.replyLatencyMs = static_cast<int>(state.range(1));
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    std::vector<double> times;
    {
        test::TmuxTerminal terminal(directory);
        terminal.Start(120, 40,
                       {FARWEAVE_CONSOLE_PROGRAM, "--settings", directory + "/settings.reg",
                        "--server", "127.0.0.1:" + std::to_string(broker.Port())},
                       {"LC_ALL=C.UTF-8"});
        if (!terminal.WaitForText("logged on")) {
            state.SkipWithError("the view did not log on");
            return;
        }
        terminal.Keys({"2"});
        terminal.WaitForText("[2 Debug messages]");
        broker.SetDebugRate(static_cast<double>(state.range(0)));
        // Let the flood reach its pace before the first key.
        terminal.WaitFor([](const std::string&) { return false; }, std::chrono::seconds(2));
        for (auto _ : state) {
            for (int round = 0; round < 40; ++round) {
                const bool periodic = round % 2 == 0;
                const std::string shown =
                    periodic ? "[3 Periodic processes]" : "[2 Debug messages]";
                if (state.range(1) > 0 && periodic) {
                    terminal.Keys({"F5"});
                }
                const Clock::time_point pressed = Clock::now();
                terminal.Keys({periodic ? "3" : "2"});
                if (!terminal.WaitForText(shown, std::chrono::seconds(10))) {
                    state.SkipWithError("a key was not shown within 10 s");
                    break;
                }
                times.push_back(Milliseconds(Clock::now() - pressed));
            }
        }
        broker.SetDebugRate(0);
        terminal.Keys({"q"});
    }
    broker.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    state.counters["worst_key_to_screen_ms"] = times.back();
    state.counters["median_key_to_screen_ms"] = times[times.size() / 2];
    state.counters["keys"] = static_cast<double>(times.size());
}
BENCHMARK(BM_TerminalKeyToScreen)
    ->Args({0, 0})
    ->Args({100000, 0})
    ->Args({0, 50})
    ->Args({100000, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farweave
