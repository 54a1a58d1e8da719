/*
 * Tests how the broker simulator reads its command line, how it applies fault names, and its text
 * console. BrokerCommandLine::Parse takes argc and argv the way main gets them and fills
 * BrokerOptions. It returns a Result whose run, exitCode and message say whether to start and what
 * to print. ApplyFaultName turns each name from FaultNames into fault settings. The console tests
 * start a live simulator through SimulatorFixture and send it text commands through
 * ConsoleControl::Execute. They check each reply and the simulator state that follows, including a
 * console message that reaches a logged-on monitor's notification connection.
 */
#include "broker/BrokerCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatorFixture.h"
#include "broker/ConsoleControl.h"

namespace farweave {
namespace {

// Puts a program name in front as argv[0], because the parser reads its arguments the way main
// gets them.
BrokerCommandLine::Result Parse(std::vector<std::string> args, BrokerOptions& options) {
    args.insert(args.begin(), "farweave-broker-sim");
    // The pointers point into args, which stays alive until Parse returns.
    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    return BrokerCommandLine::Parse(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(BrokerCommandLineTest, DefaultsServeAMonitorOfTheSameBuild) {
    BrokerOptions options;
    // With no arguments the parser still says to run, and every field keeps its default.
    ASSERT_TRUE(Parse({}, options).run);
    EXPECT_EQ(options.port, 7250);
    EXPECT_EQ(options.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.versionText, FARWEAVE_VERSION_TEXT);
    EXPECT_FALSE(options.manualClock);
    EXPECT_FALSE(options.logRequests);
}

TEST(BrokerCommandLineTest, EveryOptionReachesTheOptions) {
    BrokerOptions options;
    // Gives every option once, except --fault and --also-bind. Those are given more than once to
    // show that they add up instead of replacing each other.
    const auto result = Parse({"--port",
                               "7300",
                               "--bind",
                               "0.0.0.0",
                               "--version-text",
                               "3.1",
                               "--clients",
                               "65535",
                               "--periodic",
                               "5",
                               "--async",
                               "0",
                               "--debug-rate",
                               "100000",
                               "--debug-levels",
                               "1,2,3,4,5",
                               "--seed",
                               "99",
                               "--latency",
                               "250",
                               "--manual-clock",
                               "--all-disabled",
                               "--log-requests",
                               "--fault",
                               "deny",
                               "--fault",
                               "rudi",
                               "--fault",
                               "old-records",
                               "--end-session-after",
                               "5000",
                               "--drop-notifications-after",
                               "1000",
                               "--queue-limit",
                               "65536",
                               "--stall-timeout",
                               "1000",
                               "--max-connections",
                               "64",
                               "--start-time",
                               "1700000000",
                               "--also-bind",
                               "127.0.0.2",
                               "--also-bind",
                               "127.0.0.3",
                               "--numbered"},
                              options);
    // If parsing fails, the parser's message appears in the test output.
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_EQ(options.port, 7300);
    EXPECT_EQ(options.bindAddress, "0.0.0.0");
    EXPECT_EQ(options.extraBindAddresses, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_TRUE(options.numberMessages);
    EXPECT_EQ(options.versionText, "3.1");
    // 65535 is the largest client count the parser accepts; one more is refused below.
    EXPECT_EQ(options.world.clientCount, 65535);
    EXPECT_EQ(options.world.periodicCount, 5);
    EXPECT_EQ(options.world.asyncCount, 0);
    EXPECT_EQ(options.world.debugRate, 100000.0);
    // The comma list is split into exactly five weights, in order.
    EXPECT_EQ(options.world.levelWeights, (std::array<std::uint32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(options.world.seed, 99u);
    EXPECT_EQ(options.world.startUnixSeconds, 1700000000);
    EXPECT_EQ(options.replyLatencyMs, 250);
    EXPECT_TRUE(options.manualClock);
    EXPECT_TRUE(options.world.allPeriodicDisabled);
    EXPECT_TRUE(options.logRequests);
    // The three --fault words each set their own field. A later word does not undo an earlier one.
    EXPECT_EQ(options.faults.logon, LogonFault::kDeny);
    EXPECT_TRUE(options.faults.alternativeMagic);
    EXPECT_TRUE(options.faults.oldRecordVersions);
    EXPECT_EQ(options.faults.endSessionAfterMs, 5000);
    EXPECT_EQ(options.faults.dropNotificationsAfterMs, 1000);
    EXPECT_EQ(options.notificationQueueLimit, 65536u);
    EXPECT_EQ(options.stallTimeoutMs, 1000);
    EXPECT_EQ(options.maxConnections, 64);
}

TEST(BrokerCommandLineTest, OutOfRangeAndUnknownArgumentsAreRefused) {
    // Each case is one step past a limit that the test above accepts, or a word the parser does
    // not know. For example, 65536 clients, a debug rate of 100001, or only two level weights
    // where five are needed.
    const std::vector<std::vector<std::string>> cases = {
        {"--clients", "65536"},    {"--periodic", "-1"}, {"--debug-rate", "100001"},
        {"--periodic", "10001"},   {"--port", "70000"},  {"--fault", "explode"},
        {"--debug-levels", "1,2"}, {"--latency", "-5"},  {"--unknown"},
        {"--seed", "x"},
    };
    for (const auto& args : cases) {
        BrokerOptions options;
        const auto result = Parse(args, options);
        EXPECT_FALSE(result.run) << args[0];
        // A refusal must exit with a nonzero code and a message, so a script that calls the
        // simulator can see why it failed.
        EXPECT_NE(result.exitCode, 0) << args[0];
        EXPECT_FALSE(result.message.empty()) << args[0];
    }
    BrokerOptions options;
    // Client numbers are 16 bits and 0 is no client: the message names the largest broker.
    const auto tooMany = Parse({"--clients", "65536"}, options);
    EXPECT_NE(tooMany.message.find("--clients"), std::string::npos) << tooMany.message;
    EXPECT_NE(tooMany.message.find("65535"), std::string::npos) << tooMany.message;
    // --help does not start the simulator but exits with 0, and its message lists the options.
    const auto help = Parse({"--help"}, options);
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.message.find("--debug-rate"), std::string::npos);
}

TEST(FaultNamesTest, EveryNameSetsAFaultAndNoneClearsThem) {
    // Every listed name must be accepted. Only "none" leaves all fault fields at their defaults.
    for (const std::string& name : FaultNames()) {
        FaultSettings faults;
        ASSERT_TRUE(ApplyFaultName(name, faults)) << name;
        const bool changed = faults.logon != LogonFault::kNone || faults.hangRequests ||
                             faults.alternativeMagic || faults.ansiStrings ||
                             faults.legacyTimeFields || faults.oldRecordVersions ||
                             faults.replyFrames != FrameFault::kNone ||
                             faults.notificationFrames != FrameFault::kNone;
        EXPECT_EQ(changed, name != "none") << name;
    }
    // "none" also clears a fault that was set earlier.
    FaultSettings faults;
    faults.ansiStrings = true;
    ASSERT_TRUE(ApplyFaultName("none", faults));
    EXPECT_FALSE(faults.ansiStrings);
    // Fault names are matched case by case, so "Deny" is refused.
    EXPECT_FALSE(ApplyFaultName("Deny", faults));
}

class ConsoleControlTest : public test::SimulatorFixture {};

// Sends commands to a live simulator and checks both the reply text and the state that changed.
TEST_F(ConsoleControlTest, CommandsSteerTheSimulator) {
    StartSimulator();
    ConsoleControl console(*simulator_);
    bool quit = false;
    const auto worldBefore = simulator_->Status().worldMicros;
    EXPECT_EQ(console.Execute("advance 90", quit), "ok\n");
    // "advance 90" moves world time forward 90 seconds, which is 90000000 microseconds.
    EXPECT_EQ(simulator_->Status().worldMicros, worldBefore + 90000000);
    EXPECT_EQ(console.Execute("fault wrong-version", quit), "ok\n");
    EXPECT_EQ(simulator_->Faults().logon, LogonFault::kWrongVersion);
    // "rudi" adds its own fault and keeps the wrong-version logon fault. "none" below then clears
    // the logon fault.
    EXPECT_EQ(console.Execute("fault rudi", quit), "ok\n");
    EXPECT_TRUE(simulator_->Faults().alternativeMagic);
    EXPECT_EQ(simulator_->Faults().logon, LogonFault::kWrongVersion);
    EXPECT_EQ(console.Execute("fault none", quit), "ok\n");
    EXPECT_EQ(simulator_->Faults().logon, LogonFault::kNone);
    // Ending a session id that does not exist gives an explaining reply instead of "ok".
    EXPECT_EQ(console.Execute("end-session 4711", quit), "no such session\n");
    EXPECT_EQ(console.Execute("stop-listening", quit), "ok\n");
    EXPECT_FALSE(simulator_->Status().listening);
    EXPECT_EQ(console.Execute("start-listening", quit), "ok\n");
    EXPECT_TRUE(simulator_->Status().listening);
    EXPECT_NE(console.Execute("status", quit).find("listening"), std::string::npos);
    EXPECT_NE(console.Execute("help", quit).find("old-records"), std::string::npos);
    // A negative advance is refused.
    EXPECT_NE(console.Execute("advance -3", quit), "ok\n");
    EXPECT_NE(console.Execute("frobnicate", quit).find("unknown command"), std::string::npos);
    EXPECT_FALSE(quit);
    // "quit" works by setting the flag; its reply is not checked.
    console.Execute("quit", quit);
    EXPECT_TRUE(quit);
}

TEST_F(ConsoleControlTest, MessageCommandReachesTheMonitors) {
    StartSimulator();
    test::RawBrokerClient main;
    // The monitor logs on over a main connection. Its id then attaches a second connection that
    // receives notifications.
    const std::int32_t id = LogOn(main);
    test::RawBrokerClient notifications;
    AttachNotifications(notifications, id);
    ConsoleControl console(*simulator_);
    bool quit = false;
    // The number after "message" is the level, and the rest of the line, semicolon included, is
    // the text.
    EXPECT_EQ(console.Execute("message 3 Disk full; journal stopped", quit), "ok\n");
    Packet packet;
    ASSERT_TRUE(notifications.ReceivePacket(packet));
    // The fields arrive in this order: sender name "Console", a 32-bit value of 0, the level, and
    // the text.
    EXPECT_EQ(ReadString(packet).Text(), u"Console");
    EXPECT_EQ(ReadInt32(packet), 0);
    EXPECT_EQ(ReadUInt32(packet), 3u);
    EXPECT_EQ(ReadString(packet).Text(), u"Disk full; journal stopped");
}

}  // namespace
}  // namespace farweave
