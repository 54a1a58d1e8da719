/*
 * Tests BrokerFleet, which runs many simulated broker worlds on a fixed number of event-loop
 * threads, and FleetConsole, which sends console commands to one chosen world. Each world takes
 * its port and seed from the base options plus its index. A port range or size that cannot fit is
 * refused before anything starts. Greet logs on with the raw client. Users records a world's
 * generated people, which depend on its seed. ThreadCount reads the process's thread count.
 * HeldPort keeps a loopback port busy so that starting a world on it fails.
 */
#include "broker/BrokerFleet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RawBrokerClient.h"
#include "broker/BrokerCommandLine.h"
#include "broker/FleetConsole.h"
#include "transport/MessageTypes.h"

namespace farweave {
namespace {

using test::RawBrokerClient;

// An upper bound for WaitFor, so a broken world makes the test fail instead of hang.
constexpr std::chrono::milliseconds kWait{10000};

// Port 0 stays 0 in every world's options, so each world gets its own free port. A debug rate of 0
// keeps the worlds from making debug messages.
BrokerOptions FleetOptions() {
    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.seed = 40;
    options.world.clientCount = 30;
    options.world.periodicCount = 5;
    options.world.asyncCount = 5;
    options.world.debugRate = 0;
    return options;
}

// Greets with -1 and returns the messageType of the answer, and the clientId of a welcome.
std::uint16_t Greet(RawBrokerClient& client, std::uint16_t port, std::int32_t& clientId) {
    // Returns 0 when it cannot connect, send the greeting or receive an answer.
    if (!client.Connect(port) || !client.SendGreeting(-1)) {
        return 0;
    }
    Packet answer;
    if (!client.ReceivePacket(answer)) {
        return 0;
    }
    clientId = answer.ClientId();
    return answer.MessageType();
}

std::vector<std::u16string> Users(BrokerSimulator& world) {
    std::vector<std::u16string> users;
    // The names are read inside InspectWorld's callback, so they are collected from within the
    // world, not from outside it.
    world.InspectWorld([&](const SimulatedWorld& inside) {
        for (const SimClient& client : inside.Clients().Clients()) {
            users.push_back(client.user);
        }
    });
    return users;
}

// Reads the "Threads:" line of /proc/self/status. substr(8) skips the eight-character label and
// stoul skips the whitespace after it. Returns 0 if no such line is found.
std::size_t ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoul(line.substr(8));
        }
    }
    return 0;
}

// A listening socket on a free loopback port, held for the test.
class HeldPort {
  public:
    // Binding to port 0 lets the kernel choose a free port. listen keeps it busy, and getsockname
    // reads the number back. If any step fails, port_ stays 0.
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~HeldPort() { ::close(fd_); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    std::uint16_t Port() const { return port_; }

    // SO_REUSEADDR lets a port whose listener has only just closed still count as free. The test
    // socket is closed right away.
    static bool Free(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Two worlds share one loop, yet each keeps its own seed, faults and sessions.
TEST(BrokerFleetTest, WorldsOnOneLoopKeepTheirOwnSeedsFaultsAndSessions) {
    BrokerFleet fleet(FleetOptions(), 2, 1);
    ASSERT_TRUE(fleet.Start()) << fleet.LastError();
    ASSERT_EQ(fleet.Size(), 2u);
    EXPECT_EQ(fleet.LoopCount(), 1u);
    BrokerSimulator& first = fleet.World(0);
    BrokerSimulator& second = fleet.World(1);
    EXPECT_NE(first.Port(), second.Port());

    // Seeds 40 and 41: other people; a lone simulator with seed 41 has the second's.
    EXPECT_NE(Users(first), Users(second));
    BrokerOptions alone = FleetOptions();
    alone.world.seed = 41;
    // A simulator of its own with seed 41 makes the same people as world 1, so a world's seed is
    // the base seed plus its index.
    BrokerSimulator single(alone);
    ASSERT_TRUE(single.Start()) << single.LastError();
    EXPECT_EQ(Users(single), Users(second));
    single.Stop();

    // A fault given to one world leaves the other welcoming monitors.
    FaultSettings deny;
    deny.logon = LogonFault::kDeny;
    second.SetFaults(deny);
    RawBrokerClient onFirst;
    RawBrokerClient onSecond;
    std::int32_t firstId = 0;
    std::int32_t secondId = 0;
    EXPECT_EQ(Greet(onFirst, first.Port(), firstId), protocol::kWelcome);
    EXPECT_EQ(Greet(onSecond, second.Port(), secondId), protocol::kLogonDenied);
    EXPECT_EQ(first.Faults().logon, LogonFault::kNone);

    // The session lives in its own world only: the other one has none to end.
    ASSERT_TRUE(
        first.WaitFor([](const SimulatorStatus& s) { return s.sessions.size() == 1; }, kWait));
    EXPECT_TRUE(second.Status().sessions.empty());
    // World 1 cannot end a session that belongs to world 0.
    EXPECT_FALSE(second.EndSession(firstId));
    EXPECT_EQ(first.Status().sessions.size(), 1u);

    // Stopping one world leaves the other serving on the shared loop.
    second.Stop();
    RawBrokerClient again;
    std::int32_t againId = 0;
    EXPECT_EQ(Greet(again, first.Port(), againId), protocol::kWelcome);
    // World 0 still serves after world 1 stops, and it gives the new monitor a fresh id.
    EXPECT_NE(againId, firstId);
}

TEST(BrokerFleetTest, ThreadsDoNotGrowWithTheWorlds) {
    // A sanitizer starts a helper thread of its own with the program's first thread: start it
    // before counting.
    std::thread([] {}).join();
    const std::size_t before = ThreadCount();
    BrokerFleet fleet(FleetOptions(), 60, 2);
    ASSERT_TRUE(fleet.Start()) << fleet.LastError();
    // 60 worlds on 2 loops add exactly 2 threads. Stopping the fleet must take them away again.
    EXPECT_EQ(ThreadCount(), before + 2);
    // Every world answers, the last on the loop it shares with half the others.
    for (const std::size_t index : {std::size_t{0}, std::size_t{31}, std::size_t{59}}) {
        RawBrokerClient client;
        std::int32_t id = 0;
        EXPECT_EQ(Greet(client, fleet.World(index).Port(), id), protocol::kWelcome) << index;
    }
    fleet.Stop();
    EXPECT_EQ(ThreadCount(), before);
}

TEST(BrokerFleetTest, APortInUseStopsTheWholeFleetAndSaysWhichOne) {
    // The fleet's second port is held; its first must be free for the test to say anything.
    std::unique_ptr<HeldPort> held;
    // Looks for a held port p whose neighbour p - 1 is free, trying at most 20 times. Port() >
    // 1024 keeps the base at 1024 or above.
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
        auto candidate = std::make_unique<HeldPort>();
        if (candidate->Port() > 1024 && HeldPort::Free(candidate->Port() - 1)) {
            held = std::move(candidate);
        }
    }
    ASSERT_TRUE(held) << "no free pair of loopback ports";
    BrokerOptions options = FleetOptions();
    // World 0 gets the free port p - 1 and world 1 gets the held port p. The error must name
    // broker 1 and the port it could not bind.
    options.port = static_cast<std::uint16_t>(held->Port() - 1);
    BrokerFleet fleet(options, 3, 1);
    EXPECT_FALSE(fleet.Start());
    EXPECT_NE(fleet.LastError().find("broker 1 on 127.0.0.1:" + std::to_string(held->Port())),
              std::string::npos)
        << fleet.LastError();
    // A failed start leaves no worlds running.
    EXPECT_EQ(fleet.Size(), 0u);
    // The world that had started let its port go again.
    EXPECT_TRUE(HeldPort::Free(options.port));
}

TEST(BrokerFleetTest, SeedsAndPortsFollowTheWorldsIndex) {
    BrokerOptions base = FleetOptions();
    base.port = 7300;
    base.world.seed = 9;
    // Index 2 gives port 7300 + 2 = 7302 and seed 9 + 2 = 11.
    const BrokerOptions third = BrokerFleet::WorldOptions(base, 2);
    EXPECT_EQ(third.port, 7302);
    EXPECT_EQ(third.world.seed, 11u);
    base.port = 0;
    // Port 0 is not shifted, so every world still gets a port of its own.
    EXPECT_EQ(BrokerFleet::WorldOptions(base, 2).port, 0);
}

TEST(BrokerFleetTest, SizeBounds) {
    struct Case {
        std::uint16_t port;
        int brokers;
        bool fits;
    };
    // The count must be from 1 to kMaxBrokers, and the last port, port + brokers - 1, must be at
    // most 65535. So 65000 + 536 - 1 = 65535 fits, and 537 would need port 65536. With port 0,
    // only the count limits the size.
    const Case cases[] = {
        {0, 1, true},
        {0, BrokerFleet::kMaxBrokers, true},
        {0, 0, false},
        {0, -3, false},
        {0, BrokerFleet::kMaxBrokers + 1, false},
        {65535, 1, true},
        {65535, 2, false},
        {65000, 536, true},
        {65000, 537, false},
    };
    for (const Case& c : cases) {
        BrokerOptions options;
        options.port = c.port;
        EXPECT_EQ(BrokerFleet::CheckSize(options, c.brokers).empty(), c.fits)
            << c.port << " " << c.brokers;
    }
    BrokerOptions options = FleetOptions();
    // A fleet of zero brokers fails at Start with a message, not at construction.
    BrokerFleet none(options, 0);
    EXPECT_FALSE(none.Start());
    EXPECT_FALSE(none.LastError().empty());
}

BrokerCommandLine::Result ParseFleetWords(std::vector<std::string> args, BrokerOptions& options) {
    args.insert(args.begin(), "farweave-broker-sim");
    std::vector<const char*> argv;
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }
    return BrokerCommandLine::Parse(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(BrokerFleetTest, CommandLineTakesTheFleetAndRefusesWhatCannotBe) {
    BrokerOptions options;
    const auto parsed = ParseFleetWords(
        {"--brokers", "1000", "--loops", "3", "--ports-file", "/tmp/p", "--port", "20000"},
        options);
    ASSERT_TRUE(parsed.run) << parsed.message;
    EXPECT_EQ(options.brokers, 1000);
    EXPECT_EQ(options.loops, 3);
    EXPECT_EQ(options.portsFile, "/tmp/p");

    BrokerOptions defaults;
    ASSERT_TRUE(ParseFleetWords({}, defaults).run);
    EXPECT_EQ(defaults.brokers, 1);

    // These are refused: 0 brokers, 5001 brokers, 65 loops, and 65530 + 10 - 1 = 65539, which runs
    // past the last port.
    const std::vector<std::vector<std::string>> wrong = {
        {"--brokers", "0"},
        {"--brokers", "5001"},
        {"--loops", "65"},
        {"--port", "65530", "--brokers", "10"},
    };
    for (const auto& args : wrong) {
        BrokerOptions refused;
        const auto result = ParseFleetWords(args, refused);
        EXPECT_FALSE(result.run) << args[0] << " " << args[1];
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(result.message.empty());
    }
    BrokerOptions beyond;
    // The range refusal names 65535 as the highest port.
    EXPECT_NE(ParseFleetWords({"--port", "65530", "--brokers", "10"}, beyond).message.find("65535"),
              std::string::npos);
}

TEST(BrokerFleetTest, ConsoleActsOnTheChosenWorldOnly) {
    BrokerFleet fleet(FleetOptions(), 3, 1);
    ASSERT_TRUE(fleet.Start()) << fleet.LastError();
    FleetConsole console(fleet);
    bool quit = false;
    EXPECT_EQ(console.Execute("world 2 fault deny", quit), "ok\n");
    EXPECT_EQ(fleet.World(2).Faults().logon, LogonFault::kDeny);
    EXPECT_EQ(fleet.World(0).Faults().logon, LogonFault::kNone);

    // "world I" with no command selects that world and replies with its port. Commands without a
    // prefix then go to the selected world.
    EXPECT_EQ(console.Execute("world 1", quit),
              "broker 1 on port " + std::to_string(fleet.World(1).Port()) + "\n");
    EXPECT_EQ(console.Execute("fault hang", quit), "ok\n");
    EXPECT_EQ(fleet.World(1).Faults().logon, LogonFault::kHang);
    EXPECT_EQ(fleet.World(0).Faults().logon, LogonFault::kNone);

    for (const char* line : {"world 3", "world -1", "world x fault deny"}) {
        // An index past the last world, a negative index or a non-number gives the usage line,
        // which names the range from 0 to 2.
        EXPECT_EQ(console.Execute(line, quit), "world I [COMMAND], I from 0 to 2\n") << line;
    }
    EXPECT_NE(console.Execute("fleet", quit).find("3 brokers on ports "), std::string::npos);
    EXPECT_NE(console.Execute("help", quit).find("world I [COMMAND]"), std::string::npos);
    EXPECT_FALSE(quit);
    // "quit" ends the whole console even when it is sent through a world prefix.
    console.Execute("world 0 quit", quit);
    EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace farweave
