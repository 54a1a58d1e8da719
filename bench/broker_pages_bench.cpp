// Page refreshes against the broker simulator on loopback, through the monitor's own
// BrokerConnection: a client list of 10,000 clients (one round trip, a large reply) and the
// asynchronous processes of a broker running 1,000 of them (seven round trips a process).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "broker/BrokerSimulator.h"
#include "pages/AsyncProcessPage.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/ClientListPage.h"
#include "transport/BrokerConnection.h"

namespace farweave {
namespace {

// A simulator and one logged-on main connection to it.
class LoopbackBroker {
  public:
    LoopbackBroker(int clients, int asyncProcesses) {
        BrokerOptions options;
        options.port = 0;
        options.manualClock = true;  // the world holds still between refreshes
        options.world.clientCount = clients;
        options.world.periodicCount = 0;
        options.world.asyncCount = asyncProcesses;
        options.world.debugRate = 0;
        simulator_ = std::make_unique<BrokerSimulator>(options);
        if (!simulator_->Start()) {
            error_ = "simulator: " + simulator_->LastError();
            return;
        }
        connection_ =
            std::make_unique<BrokerConnection>(WideString(u"127.0.0.1"), simulator_->Port());
        Packet welcome;
        if (!connection_->Connect() || !connection_->SendInt32Raw(-1) ||
            !connection_->ReceivePacket(welcome) || welcome.MessageType() != 15) {
            error_ = "no logon";
            return;
        }
        clientId_ = welcome.ClientId();
        channel_ = std::make_unique<BrokerConnectionChannel>(*connection_);
    }
    ~LoopbackBroker() {
        channel_.reset();
        connection_.reset();
        simulator_->Stop();
    }

    const std::string& Error() const { return error_; }
    RequestChannel& Channel() { return *channel_; }
    std::int32_t ClientId() const { return clientId_; }
    std::uint64_t RequestsServed() const { return simulator_->Status().requestsServed; }

  private:
    std::unique_ptr<BrokerSimulator> simulator_;
    std::unique_ptr<BrokerConnection> connection_;
    std::unique_ptr<BrokerConnectionChannel> channel_;
    std::int32_t clientId_ = 0;
    std::string error_;
};

// Round trips per refresh, and the wall time of one round trip on average.
void CountRoundTrips(benchmark::State& state, std::uint64_t served) {
    const double perRefresh = static_cast<double>(served) / static_cast<double>(state.iterations());
    state.counters["round_trips"] = perRefresh;
    state.counters["round_trip_rate"] =
        benchmark::Counter(static_cast<double>(served), benchmark::Counter::kIsRate);
}

void BM_ClientListRefresh(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    LoopbackBroker broker(clients, 0);
    if (!broker.Error().empty()) {
        state.SkipWithError(broker.Error().c_str());
        return;
    }
    ClientListPage page;
    int rows = 0;
    const std::uint64_t servedBefore = broker.RequestsServed();
    for (auto _ : state) {
        rows = page.Refresh(broker.Channel(), broker.ClientId());
        benchmark::DoNotOptimize(rows);
    }
    CountRoundTrips(state, broker.RequestsServed() - servedBefore);
    state.counters["rows"] = rows;
    if (rows != clients + 1) {  // the monitor's own session is listed too
        state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_ClientListRefresh)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The exchange and the reading of the records alone, without building the rows: the rest of a
// refresh is the rows' cell texts and the sort.
void BM_ClientListFetch(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    LoopbackBroker broker(clients, 0);
    if (!broker.Error().empty()) {
        state.SkipWithError(broker.Error().c_str());
        return;
    }
    std::size_t records = 0;
    const std::uint64_t servedBefore = broker.RequestsServed();
    for (auto _ : state) {
        records = ClientListPage::FetchClients(broker.Channel(), broker.ClientId()).records.size();
        benchmark::DoNotOptimize(records);
    }
    CountRoundTrips(state, broker.RequestsServed() - servedBefore);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ClientListFetch)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsyncProcessRefresh(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    LoopbackBroker broker(1, processes);
    if (!broker.Error().empty()) {
        state.SkipWithError(broker.Error().c_str());
        return;
    }
    AsyncProcessPage page;
    bool arrived = true;
    const std::uint64_t servedBefore = broker.RequestsServed();
    for (auto _ : state) {
        arrived = page.Refresh(broker.Channel(), broker.ClientId()) && arrived;
    }
    CountRoundTrips(state, broker.RequestsServed() - servedBefore);
    state.counters["rows"] = page.RowCount();
    if (!arrived || page.RowCount() != processes) {
        state.SkipWithError("refresh failed");
    }
}
BENCHMARK(BM_AsyncProcessRefresh)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace farweave
