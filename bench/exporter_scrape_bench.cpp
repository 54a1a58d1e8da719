// A scrape of a broker with 10,000 clients, with and without per-client series: time and bytes
// per scrape, the refresh behind it, and the exporter's resident memory. The exporter runs as
// its own program, so its memory is its own; the broker is a simulator in this process.
#include <benchmark/benchmark.h>

#include "broker/BrokerSimulator.h"
#include "exporter/ExporterTestSupport.h"

namespace farweave {
namespace {

using namespace test;

// The simulator stays in this process while the exporter runs as a child program. Each iteration
// times one HTTP scrape of /metrics.
void BM_ScrapeTenThousandClients(benchmark::State& state) {
    const bool perClient = state.range(0) != 0;
    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.clientCount = WorldSettings::kMaxCount;
    options.world.debugRate = 0;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        state.SkipWithError(broker.LastError().c_str());
        return;
    }
    // The hour-long refresh interval leaves the logon refresh as the only one during the run.
    std::vector<std::string> arguments = {FARWEAVE_EXPORTER_PROGRAM, "--server",
                                          "127.0.0.1:" + std::to_string(broker.Port()), "--listen",
                                          "127.0.0.1:0",
                                          // One refresh: what is measured is the scrape.
                                          "--refresh-interval", "3600"};
    if (perClient) {
        arguments.push_back("--per-client");
    }
    ChildProcess exporter;
    std::string out;
    // Waits up to 10 s for the first complete line of output, keeping all text read so far in out.
    if (!exporter.Start(arguments, {}) || !exporter.WaitForOutput(
                                              [&](const std::string& text) {
                                                  out = text;
                                                  return text.find('\n') != std::string::npos;
                                              },
                                              10s)) {
        state.SkipWithError("the exporter did not start");
        return;
    }
    const int port = std::atoi(out.c_str() + out.find("127.0.0.1:") + 10);
    HttpReply first;
    // Polls every 100 ms for up to 60 s until farweave_up reads 1. That first scrape is kept for
    // the counters below.
    if (!Eventually(
            [&] {
                first = HttpGet(port, "/metrics");
                return SampleValue(first.body, "farweave_up") == 1.0;
            },
            60s, 100ms)) {
        state.SkipWithError("the exporter never logged on");
        return;
    }

    std::size_t bytes = 0;
    for (auto _ : state) {
        const HttpReply reply = HttpGet(port, "/metrics");
        if (reply.status != 200) {
            state.SkipWithError("a scrape failed");
            break;
        }
        // Keeps only the size of the last scrape.
        bytes = reply.body.size();
    }
    state.counters["bytes_per_scrape"] = static_cast<double>(bytes);
    double clients = 0;
    // Adds the client gauge of every kind, counting a kind with no sample as 0.
    for (std::size_t kind = 0; kind < BrokerFigures::kClientKinds; ++kind) {
        clients += SampleValue(first.body, "farweave_clients{kind=\"" +
                                               std::string(BrokerFigures::KindName(kind)) + "\"}")
                       .value_or(0);
    }
    state.counters["clients"] = clients;
    // -1 marks a sample missing from the first scrape.
    state.counters["refresh_s"] =
        SampleValue(first.body, "farweave_refresh_duration_seconds").value_or(-1);
    state.counters["requests_per_refresh"] =
        SampleValue(first.body, "farweave_refresh_requests").value_or(-1);
    // Read after the timed scrapes, so it includes whatever they left resident.
    state.counters["exporter_rss_MiB"] =
        static_cast<double>(ResidentKilobytes(exporter.Pid())) / 1024.0;
    // Asks the exporter to stop, then waits up to 30 s for it to finish.
    exporter.Signal(SIGTERM);
    exporter.Finish(30s);
}
BENCHMARK(BM_ScrapeTenThousandClients)
    ->ArgName("per_client")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace farweave
