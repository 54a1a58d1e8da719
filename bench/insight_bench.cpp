// What the list insight costs per refresh on a broker with 10,000 clients: rates from two
// refreshes, the filter over every cell (and std::regex beside it, for the choice of RE2),
// the export, and the memory one hour of trends holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "BenchClients.h"
#include "pages/ActivityTrends.h"
#include "pages/ClientListPage.h"
#include "pages/ClientRates.h"
#include "pages/RowFilter.h"
#include "presentation/ClientListPresentation.h"
#include "presentation/ListExport.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using bench::Clients;
using bench::kClients;

// A client list page after two refreshes, so every client has a rate.
struct FilledPage {
    // Applies Clients(0) and then Clients(10) with the page's clock at 0 s and then 5 s. The
    // second apply gives every client two samples, so every client has a rate.
    FilledPage() {
        page.SetUpColumns({});
        for (std::uint32_t step : {0u, 10u}) {
            ClientListPage::ListFetch fetch;
            fetch.connected = true;
            fetch.records = Clients(step);
            page.ApplyClients(fetch, 1);
            now += 5s;
        }
    }
    // Members are initialized in declaration order, so now exists before page is built. The page's
    // clock lambda reads it through this, so advancing now moves the page's clock.
    ClientRates::Clock::time_point now{};
    ClientListPage page{[](unsigned id) { return WideString::Formatted(L"H%u", id); },
                        [this] { return now; }};
};

// Reuses one ClientRates object over alternating snapshots, each 5 s after the last, so every
// Update after the first has a previous sample to compute rates from. Items are counted per
// client, so the reported rate is clients per second.
void BM_ClientRatesUpdate(benchmark::State& state) {
    const std::vector<ClientRecord> first = Clients(0);
    const std::vector<ClientRecord> second = Clients(10);
    ClientRates rates;
    ClientRates::Clock::time_point at{};
    bool which = false;
    for (auto _ : state) {
        at += 5s;
        rates.Update(which ? first : second, at);  // every other update restarts every client
        which = !which;
        benchmark::DoNotOptimize(rates.Total());
    }
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_ClientRatesUpdate)->Unit(benchmark::kMillisecond);

// A whole applied refresh of the client list: rows, rates and the sort.
void BM_ClientListApply(benchmark::State& state) {
    // Two fetches to alternate between, so each applied refresh sees counters that changed since
    // the previous one.
    ClientListPage::ListFetch fetch[2];
    fetch[0].connected = fetch[1].connected = true;
    fetch[0].records = Clients(0);
    fetch[1].records = Clients(10);
    ClientRates::Clock::time_point now{};
    // Every host name formats to the same "h". The clock reads now by reference, so the loop's now
    // += 5s spaces the refreshes.
    ClientListPage page([](unsigned) { return WideString(u"h"); }, [&now] { return now; });
    page.SetUpColumns({});
    int k = 0;
    for (auto _ : state) {
        now += 5s;
        // k ^= 1 flips k before it indexes, so the fetches go fetch[1], fetch[0], fetch[1], and so
        // on.
        benchmark::DoNotOptimize(page.ApplyClients(fetch[k ^= 1], 1));
    }
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_ClientListApply)->Unit(benchmark::kMillisecond);

// Sorting by the read-rate column needs rates, hence the page after two refreshes. The ascending
// flag is taken from the parity of state.iterations().
void BM_SortByRate(benchmark::State& state) {
    FilledPage filled;
    ClientListPresentation presentation(filled.page);
    for (auto _ : state) {
        benchmark::DoNotOptimize(presentation.ShownRows(
            nullptr, ListPresentation::Sort{ClientListPage::kBytesReadRateColumn,
                                            state.iterations() % 2 != 0}));
    }
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_SortByRate)->Unit(benchmark::kMillisecond);

// The filter over every cell of 10,000 rows: a substring, an expression, one column.
void BM_RowFilter(benchmark::State& state, const char* text, int column) {
    FilledPage filled;
    // Depending on the capture, the text is a plain substring or, between slashes, an expression.
    // The filter checks all columns or only the one given.
    RowFilter filter(text, column);
    ClientListPresentation presentation(filled.page);
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = presentation.ShownRows(&filter, std::nullopt).size();
        benchmark::DoNotOptimize(shown);
    }
    // The row count from the last iteration, so the rare, common and expression cases can be told
    // apart in the report.
    state.counters["shown"] = static_cast<double>(shown);
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK_CAPTURE(BM_RowFilter, substring_rare, "billing-9999", RowFilter::kAllColumns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowFilter, substring_common, "billing", RowFilter::kAllColumns)
    ->Unit(benchmark::kMillisecond);
// The pattern sits between slashes, which the capture named expression passes so that it runs as
// an expression rather than as a substring.
BENCHMARK_CAPTURE(BM_RowFilter, expression, "/^10\\.1\\.[0-9]+\\.3$/", RowFilter::kAllColumns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowFilter, one_column, "billing", ClientListPage::kUserColumn)
    ->Unit(benchmark::kMillisecond);

// std::regex on the same cells, for comparison only.
void BM_StdRegexFilter(benchmark::State& state) {
    FilledPage filled;
    const ClientListPresentation list(filled.page);
    // Case-insensitive, with the same text as substring_rare, so the two timings compare like for
    // like.
    const std::regex expression("billing-9999", std::regex::icase);
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        for (int row = 0; row < filled.page.RowCount(); ++row) {
            for (int column = 0; column < filled.page.ColumnCount(); ++column) {
                // A std::string is built for each cell on each pass, so the measured time includes
                // formatting the cells.
                const std::string cell = list.Text(row, column);
                if (std::regex_search(cell.begin(), cell.end(), expression)) {
                    ++shown;
                    // Stops at the first matching cell, so each row counts at most once, as a row
                    // shown by the filter.
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_StdRegexFilter)->Unit(benchmark::kMillisecond);

void BM_ExportCsv(benchmark::State& state) {
    FilledPage filled;
    ClientListPresentation list(filled.page);
    // Rows are taken once, outside the loop, so only writing the CSV is timed. The bytes counter
    // is the size of the last output.
    const std::vector<int> rows = list.ShownRows(nullptr, std::nullopt);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = ListExport::Csv(list, rows).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

// An hour of trends: a refresh every 5 s and 100 debug messages a second.
void BM_TrendsHour(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A fresh ActivityTrends each iteration, so every pass records a full hour starting from
        // empty.
        ActivityTrends trends;
        ActivityTrends::RefreshFigures figures;
        figures.clientsConnected = kClients;
        const ActivityTrends::Clock::time_point start{};
        // Over 3600 seconds the level cycles 0 to 4, and each second records 100 messages. A
        // refresh lands on every fifth second, giving 720 refreshes.
        for (int second = 0; second < 3600; ++second) {
            const auto at = start + std::chrono::seconds(second);
            trends.RecordDebugMessages(at, static_cast<std::uint32_t>(second % 5), 100);
            if (second % 5 == 0) {
                trends.RecordRefresh(at, figures);
            }
        }
        bytes = trends.MemoryBytes();
        benchmark::DoNotOptimize(bytes);
    }
    // The MemoryBytes of the last iteration's hour.
    state.counters["bytes_per_hour"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TrendsHour)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farweave
