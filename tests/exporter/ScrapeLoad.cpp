// The exporter under load: 50 clients scrape 5 brokers as fast as they can for 30 seconds.
// Memory stays flat, every scrape is answered, and none takes longer than its timeout.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ExporterTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

TEST(ScrapeLoad, FiftyClientsOnFiveTargetsForThirtySeconds) {
    constexpr int kTargets = 5;
    constexpr int kClients = 50;
    // kRun is measured from started, so the 8 s warm-up counts toward the 30 s.
    constexpr auto kRun = 30s;
    constexpr auto kWarmUp = 8s;
    // Passed to the exporter as its scrape timeout, and used below as the bound on the slowest
    // reply.
    constexpr auto kScrapeTimeout = 2000ms;

    std::vector<std::unique_ptr<BrokerSimulator>> brokers;
    std::vector<std::string> paths;
    for (int i = 0; i < kTargets; ++i) {
        BrokerOptions options;
        options.port = 0;
        options.world.seed = static_cast<std::uint64_t>(i + 1);
        options.world.debugRate = 20;
        brokers.push_back(std::make_unique<BrokerSimulator>(options));
        ASSERT_TRUE(brokers.back()->Start()) << brokers.back()->LastError();
        // Every client scrapes through the probe endpoint, naming a broker in the query string.
        paths.push_back("/probe?target=127.0.0.1:" + std::to_string(brokers.back()->Port()));
    }
    InProcessExporter exporter;
    MetricsServer::Settings http;
    http.scrapeTimeout = kScrapeTimeout;
    ASSERT_TRUE(
        exporter.Start(InProcessExporter::Target(brokers[0]->Port()), {"127.0.0.1:*"}, http));
    const int port = exporter.Port();

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> scrapes{0};
    std::atomic<std::uint64_t> failures{0};
    std::atomic<std::int64_t> slowestMs{0};
    std::atomic<std::uint64_t> waited{0};
    std::mutex noteMutex;
    std::string firstFailure;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int n = 0; !stop; ++n) {
                // (c + n) % kTargets spreads the clients over the targets and moves each one
                // through all of them. Client 7, for example, asks target 2, then 3, 4, 0 and so
                // on.
                const HttpReply reply = HttpGet(port, paths[(c + n) % kTargets], {}, 10s);
                ++scrapes;
                // Counts replies that took longer than half a second.
                waited += reply.elapsed > 500ms ? 1 : 0;
                std::int64_t slowest = slowestMs;
                // An atomic max: on failure compare_exchange_weak reloads slowest, and the loop
                // ends once the stored value is at least this reply's time or the swap succeeds.
                while (reply.elapsed.count() > slowest &&
                       !slowestMs.compare_exchange_weak(slowest, reply.elapsed.count())) {
                }
                // A 200 whose body lacks farweave_up also counts as a failure.
                if (reply.status != 200 || !SampleValue(reply.body, "farweave_up")) {
                    ++failures;
                    // The string is not atomic, so the mutex guards it and only the first failure
                    // is kept.
                    std::lock_guard<std::mutex> lock(noteMutex);
                    if (firstFailure.empty()) {
                        firstFailure = std::to_string(reply.status) + " " + reply.head;
                    }
                }
            }
        });
    }

    const auto started = Clock::now();
    std::this_thread::sleep_for(kWarmUp);
    // The baseline is taken after warm-up, so allocations made at start-up do not count as growth.
    const long warm = ResidentKilobytes();
    long highest = warm;
    while (Clock::now() - started < kRun) {
        std::this_thread::sleep_for(500ms);
        highest = std::max(highest, ResidentKilobytes());
    }
    // Each client finishes its current request, which may take up to 10 s, before join returns.
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double stale = SampleValue(HttpGet(port, "/metrics").body,
                                     "farweave_exporter_scrape_errors_total{reason=\"stale_data\"}")
                             .value_or(-1);
    std::printf(
        "%llu scrapes in %.1f s (%.0f/s), %llu over 0.5 s, slowest %lld ms, %.0f with "
        "stale data; RSS %ld KiB after warm-up, %ld KiB at most\n",
        static_cast<unsigned long long>(scrapes.load()), seconds,
        static_cast<double>(scrapes.load()) / seconds,
        static_cast<unsigned long long>(waited.load()), static_cast<long long>(slowestMs.load()),
        stale, warm, highest);
    EXPECT_EQ(failures.load(), 0u) << firstFailure;
    EXPECT_GT(scrapes.load(), 1000u);
    // The slowest scrape waited out its timeout at most, with room for a busy machine.
    EXPECT_LT(slowestMs.load(), (kScrapeTimeout + 1000ms).count());
    // 16 * 1024 KiB allows 16 MiB of growth over the warm-up baseline.
    EXPECT_LT(highest - warm, 16 * 1024) << "memory grew under steady load";
    for (const std::string& path : paths) {
        EXPECT_EQ(SampleValue(HttpGet(port, path).body, "farweave_up"), 1.0) << path;
    }
    // brokers[0] is both the default target and one of the probed ones, so five distinct targets
    // are expected.
    EXPECT_EQ(SampleValue(HttpGet(port, "/metrics").body, "farweave_exporter_targets"), kTargets);
}

}  // namespace

}  // namespace farweave::test
