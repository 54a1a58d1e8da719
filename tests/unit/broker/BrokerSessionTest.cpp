/*
 * Checks the logon handshake and the lifetime of sessions in the broker simulator at the byte
 * level. Expected frames are built by hand from a 20-byte header and short string fields, then
 * joined, so each test compares the received bytes with one exact frame. The tests cover the
 * welcome and the configured logon faults, notification connections attached to a session, and the
 * ways a session ends. They also cover timed faults that follow the world clock, and the records
 * and log kept of received requests.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SimulatorFixture.h"

namespace farweave::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Four bytes, lowest first: Le32(12) is 0C 00 00 00.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A frame header of 20 bytes: four magic characters, then client id and body length as 32-bit
// little-endian, type and sub type as 16-bit little-endian, and four zero bytes. Header("DURO", 0,
// 0, 30, 0) ends with 1E 00 00 00 00 00 00 00.
Bytes Header(const char* magic, std::int32_t clientId, std::uint32_t bodyLength, std::uint16_t type,
             std::uint16_t subType) {
    Bytes bytes(magic, magic + 4);
    for (auto b : Le32(static_cast<std::uint32_t>(clientId)))
        bytes.push_back(b);
    for (auto b : Le32(bodyLength))
        bytes.push_back(b);
    bytes.push_back(static_cast<std::uint8_t>(type));
    bytes.push_back(static_cast<std::uint8_t>(type >> 8));
    bytes.push_back(static_cast<std::uint8_t>(subType));
    bytes.push_back(static_cast<std::uint8_t>(subType >> 8));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(0);
    return bytes;
}

// A short string field: tag, one length byte, the characters.
Bytes Field(const std::string& ascii, bool wide = true) {
    // The length takes one byte and each character one byte, plus a zero high byte in the wide
    // form. So only ASCII text under 256 characters is laid out correctly; "ab" in wide form gives
    // 01 02 61 00 62 00.
    Bytes bytes{static_cast<std::uint8_t>(wide ? 1 : 0), static_cast<std::uint8_t>(ascii.size())};
    for (char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        if (wide)
            bytes.push_back(0);
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class BrokerSessionTest : public SimulatorFixture {
  protected:
    void SetFault(LogonFault fault) {
        // Replaces every setting with its default except the logon fault, so each call also clears
        // whatever was set before.
        FaultSettings faults;
        faults.logon = fault;
        simulator_->SetFaults(faults);
    }
    bool HasSession(std::int32_t clientId) {
        // Reads a fresh status snapshot on each call.
        for (const auto& session : simulator_->Status().sessions) {
            if (session.clientId == clientId)
                return true;
        }
        return false;
    }
    bool WaitForSessions(std::size_t count) {
        // Waits up to kWait for the session count to equal count exactly.
        return simulator_->WaitFor(
            [count](const SimulatorStatus& s) { return s.sessions.size() == count; }, kWait);
    }
};

TEST_F(BrokerSessionTest, WelcomeCarriesANewClientIdAndTheVersionText) {
    StartSimulator();
    RawBrokerClient client;
    ASSERT_TRUE(client.Connect(Port()));
    ASSERT_TRUE(client.SendGreeting(-1));
    Bytes welcome;
    ASSERT_TRUE(client.ReceiveRaw(welcome));
    const std::string version = FARWEAVE_VERSION_TEXT;
    const Bytes body = Field(version);
    // The id is rebuilt from its two low bytes only, which is enough because it must lie between 1
    // and 65535.
    const std::int32_t clientId = static_cast<std::int32_t>(welcome[4] | welcome[5] << 8);
    EXPECT_GT(clientId, 0);
    EXPECT_LE(clientId, 65535);
    EXPECT_EQ(
        welcome,
        Concat({Header("DURO", clientId, static_cast<std::uint32_t>(body.size()), 15, 0), body}));
    EXPECT_TRUE(HasSession(clientId));

    RawBrokerClient second;
    // A second logon must get a different id.
    EXPECT_NE(LogOn(second), clientId);
}

TEST_F(BrokerSessionTest, LogonFaultsAnswerAsConfigured) {
    struct Case {
        LogonFault fault;
        std::uint16_t type;
        bool hasVersion;
    };
    // Each fault's expected reply type and whether a version field follows. Deny gives 29 and
    // refuse 11, both without a body. The two welcome variants give 15, one with no body and one
    // with the configured wrong version text.
    const Case cases[] = {
        {LogonFault::kDeny, 29, false},
        {LogonFault::kRefuse, 11, false},
        {LogonFault::kWelcomeWithoutVersion, 15, false},
        {LogonFault::kWrongVersion, 15, true},
    };
    BrokerOptions options = DefaultOptions();
    options.wrongVersionText = "9.9.9.0999";
    StartSimulator(options);
    for (const Case& c : cases) {
        SetFault(c.fault);
        RawBrokerClient client;
        ASSERT_TRUE(client.Connect(Port()));
        ASSERT_TRUE(client.SendGreeting(-1));
        Bytes reply;
        ASSERT_TRUE(client.ReceiveRaw(reply)) << static_cast<int>(c.fault);
        // Only welcomes carry a client id; denial and refusal headers must hold 0.
        const std::int32_t clientId =
            c.type == 15 ? static_cast<std::int32_t>(reply[4] | reply[5] << 8) : 0;
        const Bytes body = c.hasVersion ? Field("9.9.9.0999") : Bytes{};
        EXPECT_EQ(
            reply,
            Concat({Header("DURO", clientId, static_cast<std::uint32_t>(body.size()), c.type, 0),
                    body}))
            << static_cast<int>(c.fault);
        if (c.type == 15) {
            EXPECT_TRUE(HasSession(clientId));
        } else {
            // A denial or refusal does not close the connection, and opens no session.
            Packet request = ClientListRequest(0);
            Packet list;
            ASSERT_TRUE(Exchange(client, request, list));
            EXPECT_EQ(list.SubType(), 4);
        }
    }
}

TEST_F(BrokerSessionTest, CloseAfterGreetingSendsNothing) {
    StartSimulator();
    SetFault(LogonFault::kCloseAfterGreeting);
    RawBrokerClient client;
    ASSERT_TRUE(client.Connect(Port()));
    ASSERT_TRUE(client.SendGreeting(-1));
    Bytes any;
    // Not even one byte arrives before the connection ends, and no session is opened.
    EXPECT_FALSE(client.ReceiveBytes(any, 1));
    EXPECT_TRUE(simulator_->Status().sessions.empty());
}

TEST_F(BrokerSessionTest, HangNeverAnswersButServesOthers) {
    StartSimulator();
    SetFault(LogonFault::kHang);
    RawBrokerClient hung;
    ASSERT_TRUE(hung.Connect(Port()));
    ASSERT_TRUE(hung.SendGreeting(-1));
    // Waits until the greeting has been read, so the fault is cleared only after it has acted on
    // this connection.
    ASSERT_TRUE(simulator_->WaitFor(
        [](const SimulatorStatus& s) { return s.greetingsReceived == 1; }, kWait));
    Packet request = ClientListRequest(0);
    ASSERT_TRUE(hung.SendPacket(request));

    // Clearing the fault affects later logons only; hung stays unanswered.
    SetFault(LogonFault::kNone);
    RawBrokerClient other;
    const std::int32_t id = LogOn(other);
    Packet otherRequest = ClientListRequest(id);
    Packet reply;
    ASSERT_TRUE(Exchange(other, otherRequest, reply));
    EXPECT_EQ(reply.SubType(), 4);
    // Everything sent on the hung connection has been read by now, and nothing came back.
    EXPECT_FALSE(hung.HasPendingBytes());
}

TEST_F(BrokerSessionTest, AlternativeMagicAndAnsiStrings) {
    StartSimulator();
    FaultSettings faults;
    faults.alternativeMagic = true;
    faults.ansiStrings = true;
    simulator_->SetFaults(faults);
    RawBrokerClient client;
    ASSERT_TRUE(client.Connect(Port()));
    ASSERT_TRUE(client.SendGreeting(-1));
    Bytes welcome;
    ASSERT_TRUE(client.ReceiveRaw(welcome));
    const std::int32_t clientId = static_cast<std::int32_t>(welcome[4] | welcome[5] << 8);
    // The eight-bit form: tag 0 and one byte per character.
    const Bytes body = Field(FARWEAVE_VERSION_TEXT, false);
    EXPECT_EQ(
        welcome,
        Concat({Header("RUDI", clientId, static_cast<std::uint32_t>(body.size()), 15, 0), body}));
}

TEST_F(BrokerSessionTest, DebugMessageNotificationBytes) {
    StartSimulator();
    RawBrokerClient main;
    const std::int32_t id = LogOn(main);
    RawBrokerClient notifications;
    AttachNotifications(notifications, id);

    DebugMessage message;
    message.clientName = u"Importer";
    message.clientId = 12;
    message.level = 2;
    // The control characters CR, LF and tab must pass through as plain characters.
    message.text = u"x\r\ny\tz";
    simulator_->PushDebugMessage(message);

    Bytes received;
    ASSERT_TRUE(notifications.ReceiveRaw(received));
    // The body holds the sender name field, the sender's client id, the level and then the text
    // field. The notification header carries client id 0.
    const Bytes body = Concat({Field("Importer"), Le32(12), Le32(2), Field("x\r\ny\tz")});
    EXPECT_EQ(received,
              Concat({Header("DURO", 0, static_cast<std::uint32_t>(body.size()), 44, 0), body}));
}

TEST_F(BrokerSessionTest, GeneratedDebugMessagesReachEveryMonitor) {
    BrokerOptions options = DefaultOptions();
    // 20 messages per world second, so two seconds give 40 to each monitor.
    options.world.debugRate = 20;
    StartSimulator(options);
    RawBrokerClient mainA;
    RawBrokerClient mainB;
    RawBrokerClient notifyA;
    RawBrokerClient notifyB;
    const std::int32_t a = LogOn(mainA);
    const std::int32_t b = LogOn(mainB);
    AttachNotifications(notifyA, a);
    AttachNotifications(notifyB, b);
    simulator_->AdvanceWorld(std::chrono::seconds(2));
    for (RawBrokerClient* client : {&notifyA, &notifyB}) {
        for (int i = 0; i < 40; ++i) {
            Packet packet;
            ASSERT_TRUE(client->ReceivePacket(packet)) << i;
            EXPECT_EQ(packet.MessageType(), 44);
            ReadString(packet);
            ReadInt32(packet);
            // The level must be at most 4.
            EXPECT_LE(ReadUInt32(packet), 4u);
            EXPECT_FALSE(ReadString(packet).IsEmpty());
        }
    }
}

TEST_F(BrokerSessionTest, GreetingOfAnUnknownSessionIsClosed) {
    StartSimulator();
    RawBrokerClient client;
    ASSERT_TRUE(client.Connect(Port()));
    // 4711 is used as an id the simulator did not issue, so the greeting is closed instead of
    // answered.
    ASSERT_TRUE(client.SendGreeting(4711));
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(BrokerSessionTest, EndSessionNotifiesThenClosesEveryConnection) {
    StartSimulator();
    RawBrokerClient main;
    const std::int32_t id = LogOn(main);
    RawBrokerClient notifications;
    AttachNotifications(notifications, id);

    ASSERT_TRUE(simulator_->EndSession(id));
    Bytes ended;
    ASSERT_TRUE(notifications.ReceiveRaw(ended));
    // The notice is a bare type 30 header with the session id and no body, and it arrives before
    // the connections close.
    EXPECT_EQ(ended, Header("DURO", id, 0, 30, 0));
    EXPECT_TRUE(notifications.WaitForClose());
    EXPECT_TRUE(main.WaitForClose());
    EXPECT_TRUE(WaitForSessions(0));
    // Ending a session that is already gone returns false.
    EXPECT_FALSE(simulator_->EndSession(id));
}

TEST_F(BrokerSessionTest, DisconnectRequestEndsAnotherMonitorsSession) {
    StartSimulator();
    RawBrokerClient requester;
    const std::int32_t a = LogOn(requester);
    RawBrokerClient targetMain;
    const std::int32_t b = LogOn(targetMain);
    RawBrokerClient targetNotifications;
    AttachNotifications(targetNotifications, b);

    // Sent by a on its own main connection, naming b.
    Packet request = DisconnectRequest(a, b);
    Packet reply;
    ASSERT_TRUE(Exchange(requester, request, reply));
    EXPECT_EQ(reply.MessageType(), 30);
    EXPECT_EQ(reply.SubType(), 11);
    // 1 reports that b was found and ended; afterwards a's session is the only one left.
    EXPECT_EQ(ReadInt32(reply), 1);

    Packet ended;
    ASSERT_TRUE(targetNotifications.ReceivePacket(ended));
    EXPECT_EQ(ended.MessageType(), 30);
    EXPECT_TRUE(targetNotifications.WaitForClose());
    EXPECT_TRUE(targetMain.WaitForClose());
    EXPECT_TRUE(WaitForSessions(1));
    EXPECT_TRUE(HasSession(a));
}

TEST_F(BrokerSessionTest, DisconnectRequestRemovesASimulatedClient) {
    StartSimulator();
    RawBrokerClient client;
    const std::int32_t id = LogOn(client);
    std::int32_t target = 0;
    simulator_->InspectWorld(
        [&](const SimulatedWorld& world) { target = world.Clients().Clients()[0].id; });

    // The first disconnect of the simulated client answers 1, and the repeat answers 0 because the
    // client is already gone.
    for (const std::int32_t expected : {1, 0}) {
        Packet request = DisconnectRequest(id, target);
        Packet reply;
        ASSERT_TRUE(Exchange(client, request, reply));
        EXPECT_EQ(reply.SubType(), 11);
        EXPECT_EQ(ReadInt32(reply), expected);
    }
    bool listed = true;
    simulator_->InspectWorld(
        [&](const SimulatedWorld& world) { listed = world.Clients().Find(target) != nullptr; });
    EXPECT_FALSE(listed);
}

TEST_F(BrokerSessionTest, ClosingTheMainConnectionEndsTheSessionQuietly) {
    StartSimulator();
    RawBrokerClient main;
    const std::int32_t id = LogOn(main);
    RawBrokerClient notifications;
    AttachNotifications(notifications, id);
    // Closing main alone must also close the notification connection attached to the session.
    main.Close();
    EXPECT_TRUE(WaitForSessions(0));
    // No session-ended notice: the monitor left by itself.
    EXPECT_TRUE(notifications.WaitForClose());
}

TEST_F(BrokerSessionTest, DroppedNotificationConnectionLeavesTheSession) {
    StartSimulator();
    RawBrokerClient main;
    const std::int32_t id = LogOn(main);
    RawBrokerClient notifications;
    AttachNotifications(notifications, id);
    // Drops only the notification connections; the main connection still answers and the session
    // stays.
    ASSERT_TRUE(simulator_->DropNotificationConnections(id));
    EXPECT_TRUE(notifications.WaitForClose());
    Packet request = ClientListRequest(id);
    Packet reply;
    ASSERT_TRUE(Exchange(main, request, reply));
    EXPECT_EQ(reply.SubType(), 4);
    EXPECT_TRUE(HasSession(id));
    // The monitor may attach again.
    RawBrokerClient again;
    AttachNotifications(again, id);
}

TEST_F(BrokerSessionTest, TimedFaultsFollowTheWorldClock) {
    BrokerOptions options = DefaultOptions();
    // Timed faults count world time, not wall time: notifications drop at 30 s and the session
    // ends at 60 s. The advances add 29+1 seconds and then 29+1 more, so each fault is checked
    // just before its moment and at it.
    options.faults.dropNotificationsAfterMs = 30000;
    options.faults.endSessionAfterMs = 60000;
    StartSimulator(options);
    RawBrokerClient main;
    const std::int32_t id = LogOn(main);
    RawBrokerClient notifications;
    AttachNotifications(notifications, id);

    simulator_->AdvanceWorld(std::chrono::seconds(29));
    EXPECT_EQ(simulator_->Status().sessions.at(0).notificationConnections, 1u);
    simulator_->AdvanceWorld(std::chrono::seconds(1));
    EXPECT_TRUE(notifications.WaitForClose());

    RawBrokerClient second;
    // The replacement connection must still be open at 60 s to receive the type 30 notice.
    AttachNotifications(second, id);
    simulator_->AdvanceWorld(std::chrono::seconds(29));
    EXPECT_TRUE(HasSession(id));
    simulator_->AdvanceWorld(std::chrono::seconds(1));
    Packet ended;
    ASSERT_TRUE(second.ReceivePacket(ended));
    EXPECT_EQ(ended.MessageType(), 30);
    EXPECT_TRUE(main.WaitForClose());
}

TEST_F(BrokerSessionTest, ReceivedRequestsKeepTheBytesSent) {
    BrokerOptions options = DefaultOptions();
    std::mutex mutex;
    std::vector<std::string> lines;
    options.logRequests = true;
    // The callback writes lines under mutex, and the test reads them under the same mutex below.
    options.requestLog = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    };
    StartSimulator(options);
    RawBrokerClient client;
    const std::int32_t id = LogOn(client);
    Packet request = ClientListRequest(id);
    const Bytes sent = RawBrokerClient::Bytes(request);
    Packet reply;
    ASSERT_TRUE(Exchange(client, request, reply));

    const auto received = simulator_->ReceivedRequests();
    // One record for the greeting, whose four bytes are all 0xFF, and one for the request, holding
    // its bytes exactly as sent.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].greeting);
    EXPECT_EQ(received[0].bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(received[1].greeting);
    EXPECT_EQ(received[1].session, id);
    EXPECT_EQ(received[1].bytes, sent);

    std::vector<std::string> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        logged = lines;
    }
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("greeting"), std::string::npos);
    EXPECT_NE(logged[0].find(": FF FF FF FF"), std::string::npos);
    // The 28 bytes are the 20-byte header plus an 8-byte body, shown in hex from the magic onward.
    EXPECT_NE(logged[1].find("type=3 subType=0 bytes=28: 44 55 52 4F"), std::string::npos);
    simulator_->ClearReceivedRequests();
    EXPECT_TRUE(simulator_->ReceivedRequests().empty());
}

TEST_F(BrokerSessionTest, RealMonitorsAreListedWithTheirOwnCounters) {
    StartSimulator();
    RawBrokerClient client;
    const std::int32_t id = LogOn(client);
    Packet request = ClientListRequest(id);
    Packet reply;
    ASSERT_TRUE(Exchange(client, request, reply));
    ASSERT_TRUE(Exchange(client, request, reply));
    // Counter 3, the bytes sent, must exceed 2 × 25 × 40 = 2000 across the welcome and the two
    // list replies.
    const auto status = simulator_->Status();
    ASSERT_EQ(status.sessions.size(), 1u);
    const auto& counters = status.sessions[0].counters;
    EXPECT_EQ(counters[0], 2u);              // two requests read
    EXPECT_EQ(counters[2], 2u * 28u);        // of 28 bytes each
    EXPECT_EQ(counters[1], 3u);              // the welcome and two replies
    EXPECT_GT(counters[3], 2u * 25u * 40u);  // the lists are long
}

}  // namespace
}  // namespace farweave::test
