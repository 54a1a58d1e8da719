/*
 * Drives a broker simulator started with message numbering and a second bind address, and checks
 * the per-session accounting of numbered debug messages. Each test logs raw clients on at a chosen
 * loopback address, attaches a notification connection, pushes messages through the simulator and
 * reads back the numbered texts. It then checks the session records the simulator keeps, including
 * after a session ends or the simulator restarts. The console test reaches the same records and
 * the restart command through ConsoleControl, and the last test exercises the tally merge on its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatorFixture.h"
#include "broker/ConsoleControl.h"

namespace farweave::test {
namespace {

constexpr std::uint32_t kSecondLoopback = 0x7F000002;  // 127.0.0.2

// Adds to the base fixture helpers that log on at a chosen local address, push debug messages into
// the simulator, and read back notification texts and session records.
class SimulatorAccountingTest : public SimulatorFixture {
  protected:
    static BrokerOptions AccountingOptions() {
        BrokerOptions options = DefaultOptions();
        options.numberMessages = true;
        options.extraBindAddresses = {"127.0.0.2"};
        return options;
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. If a step fails, it still returns the client ID of whatever packet was read.
    std::int32_t LogOnAt(RawBrokerClient& client, std::uint32_t address) {
        EXPECT_TRUE(client.Connect(Port(), address));
        EXPECT_TRUE(client.SendGreeting(-1));
        Packet welcome;
        EXPECT_TRUE(client.ReceivePacket(welcome));
        return welcome.ClientId();
    }

    // Every message is pushed under the client name Console; only the level and the text vary, and
    // the level decides which byLevel slot of each receiving record is counted.
    void Push(std::uint32_t level, const std::u16string& text) {
        DebugMessage message;
        message.clientName = u"Console";
        message.level = level;
        message.text = text;
        simulator_->PushDebugMessage(message);
    }

    // Returns "(none)" when no packet arrives or the packet has any type other than 44, so a
    // missing or unexpected notification fails the caller's EXPECT_EQ instead of being parsed.
    static std::u16string NextText(RawBrokerClient& client) {
        Packet packet;
        if (!client.ReceivePacket(packet) || packet.MessageType() != 44) {
            return u"(none)";
        }
        // Skips three fields in order (a string, an int32, a uint32); the fourth field, a string,
        // is the text.
        ReadString(packet);
        ReadInt32(packet);
        ReadUInt32(packet);
        return ReadString(packet).Text();
    }

    // Searches the simulator's session records, which still list a session after it has closed. A
    // miss records a failure and returns a default record, so the test can go on.
    SessionRecord RecordOf(std::int32_t clientId) {
        for (const SessionRecord& record : simulator_->SessionRecords()) {
            if (record.clientId == clientId) {
                return record;
            }
        }
        ADD_FAILURE() << "no record of session " << clientId;
        return {};
    }
};

// Each monitor is told apart by the address it came in on, and its record holds exactly the
// numbered messages that went to it whole, also once its session has ended.
TEST_F(SimulatorAccountingTest, NumberedMessagesAreTalliedPerSessionAndAddress) {
    StartSimulator(AccountingOptions());
    RawBrokerClient mainA, notifyA, mainB, notifyB;
    const std::int32_t a = LogOnAt(mainA, INADDR_LOOPBACK);
    const std::int32_t b = LogOnAt(mainB, kSecondLoopback);
    AttachNotifications(notifyA, a);
    AttachNotifications(notifyB, b);

    // Levels 0, 3 and 4 are numbered 1 to 3, and both sessions receive all three in that order.
    Push(0, u"one");
    Push(3, u"two");
    Push(4, u"three");
    for (RawBrokerClient* client : {&notifyA, &notifyB}) {
        EXPECT_EQ(NextText(*client), u"#1 one");
        EXPECT_EQ(NextText(*client), u"#2 two");
        EXPECT_EQ(NextText(*client), u"#3 three");
    }
    // Cuts only b's notification connection. Waiting for the close ensures the next two messages
    // reach a alone, so b's tally stays at three.
    ASSERT_TRUE(simulator_->DropNotificationConnections(b));
    ASSERT_TRUE(notifyB.WaitForClose());
    Push(1, u"four");
    Push(3, u"five");
    EXPECT_EQ(NextText(notifyA), u"#4 four");
    EXPECT_EQ(NextText(notifyA), u"#5 five");

    const SessionRecord recordA = RecordOf(a);
    EXPECT_EQ(recordA.localAddress, "127.0.0.1");
    EXPECT_TRUE(recordA.open);
    // a got numbers 1 to 5 at levels 0, 3, 4, 1 and 3. So byLevel is {1,1,0,2,1,0}, sum is
    // 1+2+3+4+5 = 15, and sumSquares is 1+4+9+16+25 = 55.
    EXPECT_EQ(recordA.sent.count, 5u);
    EXPECT_EQ(recordA.sent.byLevel, (std::array<std::uint64_t, 6>{1, 1, 0, 2, 1, 0}));
    EXPECT_EQ(recordA.sent.first, 1u);
    EXPECT_EQ(recordA.sent.last, 5u);
    EXPECT_EQ(recordA.sent.sum, 15u);
    EXPECT_EQ(recordA.sent.sumSquares, 55u);
    EXPECT_TRUE(recordA.sent.ascending);

    // Closing b's main connection ends its session; waiting until one session remains ensures the
    // record below is read after the simulator has closed it.
    mainB.Close();
    ASSERT_TRUE(simulator_->WaitFor(
        [](const SimulatorStatus& status) { return status.sessions.size() == 1; }, kWait));
    const SessionRecord recordB = RecordOf(b);
    EXPECT_EQ(recordB.localAddress, "127.0.0.2");
    EXPECT_FALSE(recordB.open);
    // b saw only numbers 1 to 3: count 3, sum 6, last 3.
    EXPECT_EQ(recordB.sent.count, 3u);
    EXPECT_EQ(recordB.sent.sum, 6u);
    EXPECT_EQ(recordB.sent.last, 3u);
    // a logged on first, so its record's serial is lower.
    EXPECT_LT(recordA.serial, recordB.serial);
}

// A restart drops every connection at once, refuses new ones while down, and comes back on the
// same port and addresses, ephemeral port included.
TEST_F(SimulatorAccountingTest, RestartKeepsThePortAndTheSessionsRecords) {
    StartSimulator(AccountingOptions());
    // Kept to check that the restart rebinds the same ephemeral port.
    const std::uint16_t port = Port();
    RawBrokerClient main, notifications;
    const std::int32_t id = LogOnAt(main, kSecondLoopback);
    AttachNotifications(notifications, id);
    Push(2, u"before");
    EXPECT_EQ(NextText(notifications), u"#1 before");

    // Restarts with 400 ms as its argument; the checks down to the record lines expect the
    // simulator to still be down.
    ASSERT_TRUE(simulator_->Restart(std::chrono::milliseconds(400)));
    EXPECT_TRUE(main.WaitForClose());
    EXPECT_TRUE(notifications.WaitForClose());
    EXPECT_FALSE(simulator_->Status().listening);
    RawBrokerClient refused;
    EXPECT_FALSE(refused.Connect(port));
    // The record outlives the dropped connections: it is closed and holds the one message it got.
    EXPECT_FALSE(RecordOf(id).open);
    EXPECT_EQ(RecordOf(id).sent.count, 1u);

    ASSERT_TRUE(
        simulator_->WaitFor([](const SimulatorStatus& status) { return status.listening; }, kWait));
    EXPECT_EQ(Port(), port);
    // Both bind addresses accept log-ons again; a nonzero client ID shows that a welcome came
    // back.
    for (const std::uint32_t address : {INADDR_LOOPBACK, kSecondLoopback}) {
        RawBrokerClient again;
        EXPECT_NE(LogOnAt(again, address), 0);
    }
    // The numbers go on from where they were.
    RawBrokerClient main2, notifications2;
    const std::int32_t second = LogOnAt(main2, INADDR_LOOPBACK);
    AttachNotifications(notifications2, second);
    Push(2, u"after");
    EXPECT_EQ(NextText(notifications2), u"#2 after");
}

TEST_F(SimulatorAccountingTest, ConsoleRestartsAndListsTheSessions) {
    StartSimulator(AccountingOptions());
    RawBrokerClient main, notifications;
    const std::int32_t id = LogOnAt(main, kSecondLoopback);
    AttachNotifications(notifications, id);
    Push(4, u"fatal");
    EXPECT_EQ(NextText(notifications), u"#1 fatal");

    // The console works on the same simulator, so its sessions listing reflects the record built
    // above.
    ConsoleControl console(*simulator_);
    bool quit = false;
    // The sessions command prints one JSON object per record, then a closing "sessions end" line.
    // Here there is a single session with one message at level 4.
    EXPECT_EQ(console.Execute("sessions", quit),
              "{\"serial\":1,\"clientId\":" + std::to_string(id) +
                  ",\"local\":\"127.0.0.2\",\"open\":true,\"sent\":1,\"levels\":[0,0,0,0,1,0],"
                  "\"first\":1,\"last\":1,\"sum\":1,\"sumSquares\":1,\"ascending\":true,"
                  "\"dropped\":0}\nsessions end\n");
    // Arguments outside 0 to 3600000 get the usage line back; 50 is accepted and restarts.
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"restart -5", "restart [MS], MS from 0 to 3600000\n"},
        {"restart 3600001", "restart [MS], MS from 0 to 3600000\n"},
        {"restart 50", "ok\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console.Execute(c.line, quit), c.reply) << c.line;
    }
    // The accepted restart drops the main connection, and no command here sets quit.
    EXPECT_TRUE(main.WaitForClose());
    EXPECT_FALSE(quit);
}

// Add takes a number and a level. A level past the last slot, 9 here, is counted in slot 5, as
// byLevel {1,1,0,0,0,1} shows for levels 1, 9 and 0.
TEST(SentTallyTest, MergingKeepsOrderAndNoticesNumbersOutOfIt) {
    SentTally early;
    early.Add(3, 1);
    early.Add(4, 9);
    SentTally later;
    later.Add(7, 0);
    SentTally all = early;
    // Merging the later tally after the earlier one keeps first at 3 and last at 7, and 3, 4, 7
    // stays ascending.
    all.Merge(later);
    EXPECT_EQ(all.count, 3u);
    EXPECT_EQ(all.first, 3u);
    EXPECT_EQ(all.last, 7u);
    EXPECT_EQ(all.byLevel, (std::array<std::uint64_t, 6>{1, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(all.ascending);
    // Merged the other way, 7 comes before 3, so ascending is lost.
    SentTally backwards = later;
    backwards.Merge(early);
    EXPECT_FALSE(backwards.ascending);
    // ascending is strict: a repeated number clears it.
    SentTally repeated;
    repeated.Add(5, 0);
    repeated.Add(5, 0);
    EXPECT_FALSE(repeated.ascending);
}

}  // namespace
}  // namespace farweave::test
