// The monitor's own transport and page code against the simulator: whatever the simulator
// sends, in every encoding it can be asked for, the monitor reads as the world holds it.
#include <gtest/gtest.h>

#include "SimulatorFixture.h"
#include "pages/AsyncProcessPage.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessPage.h"
#include "transport/BrokerConnection.h"

namespace farweave::test {
namespace {

// One parameter of the suite: a name that becomes the suffix of each generated test name, and a
// function that switches on the simulator's faults before the monitor connects.
struct Encoding {
    const char* name;
    void (*apply)(FaultSettings&);
};

class MonitorInteropTest : public SimulatorFixture, public ::testing::WithParamInterface<Encoding> {
  protected:
    // The faults are set before Connect, so every byte on this connection, the welcome included,
    // comes in the chosen encoding. The handshake is a raw int32 of -1 answered by a type 15
    // packet that carries the version text and the client number. That number is kept for the page
    // calls, and the channel is built only once the handshake is over.
    void SetUp() override {
        StartSimulator();
        FaultSettings faults;
        GetParam().apply(faults);
        simulator_->SetFaults(faults);
        connection_ = std::make_unique<BrokerConnection>(WideString(u"127.0.0.1"), Port());
        ASSERT_TRUE(connection_->Connect());
        ASSERT_TRUE(connection_->SendInt32Raw(-1));
        Packet welcome;
        ASSERT_TRUE(connection_->ReceivePacket(welcome));
        ASSERT_EQ(welcome.MessageType(), 15);
        EXPECT_EQ(ReadString(welcome).ToNarrow(), FARWEAVE_VERSION_TEXT);
        clientId_ = welcome.ClientId();
        channel_ = std::make_unique<BrokerConnectionChannel>(*connection_);
    }

    std::unique_ptr<BrokerConnection> connection_;
    std::unique_ptr<BrokerConnectionChannel> channel_;
    std::int32_t clientId_ = 0;
};

TEST_P(MonitorInteropTest, ClientListReadsEveryRecord) {
    // The page reads from the simulator through the channel first, and the world is inspected
    // afterwards, so the counters below are compared at the simulator's current world time.
    const auto fetch = ClientListPage::FetchClients(*channel_, clientId_);
    std::vector<SimClient> clients;
    simulator_->InspectWorld([&](const SimulatedWorld& w) { clients = w.Clients().Clients(); });
    // The fetched list holds one more record than the simulated world: the monitor's own
    // connection comes last, after the world's clients in the world's order.
    ASSERT_EQ(fetch.records.size(), clients.size() + 1);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(fetch.records[i].id, clients[i].id);
        // The expected counter is computed from the world time in Status() rather than from a
        // stored total, because a client's counter is a function of time.
        EXPECT_EQ(fetch.records[i].packetsRead,
                  clients[i].CounterAt(SimClient::kPacketsRead, simulator_->Status().worldMicros));
    }
    EXPECT_EQ(fetch.records.back().id, static_cast<std::uint32_t>(clientId_));
    EXPECT_EQ(fetch.records.back().address, "127.0.0.1");
}

TEST_P(MonitorInteropTest, PeriodicProcessesArriveWithTheirInformation) {
    const auto fetch = PeriodicProcessPage::FetchProcesses(*channel_, clientId_);
    ASSERT_TRUE(fetch.listArrived);
    std::vector<SimPeriodicProcess> processes;
    simulator_->InspectWorld(
        [&](const SimulatedWorld& w) { processes = w.Periodic().Processes(); });
    ASSERT_EQ(fetch.processes.size(), processes.size());
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto& got = fetch.processes[i];
        ASSERT_TRUE(got.info.has_value()) << i;
        // The page splits each full path into a folder and a process name. Joined again with a
        // backslash they must give the world's path, so "C:\\P" and "a.prc" must match
        // "C:\\P\\a.prc".
        EXPECT_EQ(got.path.Text() + u"\\" + got.process.Text(), processes[i].path);
        EXPECT_EQ(got.info->evaluations, processes[i].evaluations);
    }
}

TEST_P(MonitorInteropTest, AsyncProcessesArriveWithEveryCell) {
    AsyncProcessPage page;
    const auto fetch = page.FetchProcesses(*channel_, clientId_);
    ASSERT_TRUE(fetch.listArrived);
    std::map<std::int32_t, SimAsyncProcess> processes;
    simulator_->InspectWorld([&](const SimulatedWorld& w) { processes = w.Async().Processes(); });
    ASSERT_EQ(fetch.records.size(), processes.size());
    // A std::map walks its processes in ascending id order, so the records must arrive in that
    // order too. The iterator advances alongside the records.
    auto it = processes.begin();
    for (const AsyncProcessRecord& record : fetch.records) {
        const SimAsyncProcess& process = (it++)->second;
        // The id is checked twice, as the text the page shows and as the parsed number.
        EXPECT_EQ(record.idText.ToNarrow(), std::to_string(process.id));
        EXPECT_EQ(record.id, process.id);
        EXPECT_EQ(record.object.Text(), process.object);
        EXPECT_EQ(record.state, process.state);
    }
}

// Two encodings: the plain one, and one that turns on all four faults together (old record
// versions, ANSI strings, legacy time fields and the alternative magic).
const Encoding kEncodings[] = {
    {"Plain", [](FaultSettings&) {}},
    {"OldRecordsAnsiLegacyTimesRudi",
     [](FaultSettings& f) {
         f.oldRecordVersions = true;
         f.ansiStrings = true;
         f.legacyTimeFields = true;
         f.alternativeMagic = true;
     }},
};

// The name generator returns the parameter's name, so the cases show up as .../Plain and
// .../OldRecordsAnsiLegacyTimesRudi.
INSTANTIATE_TEST_SUITE_P(Encodings, MonitorInteropTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farweave::test
