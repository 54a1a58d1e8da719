/*
 * Base fixture for broker tests: it builds a BrokerSimulator from options, starts it, and stops it
 * in TearDown. Its helpers log raw clients on, attach notification connections and build request
 * packets. Tests call StartSimulator before any helper, since Port, LogOn and AttachNotifications
 * all go through simulator_. AttachNotifications waits on the simulator's status rather than on
 * the socket, so the simulator is known to hold the connection before the test goes on.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RawBrokerClient.h"
#include "broker/BrokerSimulator.h"
#include "transport/FieldCodecs.h"

namespace farweave::test {

// A simulator on an ephemeral loopback port with the manual clock, so the world changes only
// when a test advances it.
class SimulatorFixture : public ::testing::Test {
  protected:
    // Upper bound for every WaitFor in these tests.
    static constexpr std::chrono::milliseconds kWait{10000};

    // Port 0 lets the system pick a free port, which is read back through Port(). The world gets a
    // fixed seed and fixed counts of clients, periodic entries and async entries.
    static BrokerOptions DefaultOptions() {
        BrokerOptions options;
        options.port = 0;
        options.manualClock = true;
        options.recordRequests = true;
        options.world.seed = 17;
        options.world.clientCount = 25;
        options.world.periodicCount = 12;
        options.world.asyncCount = 12;
        options.world.debugRate = 0;
        return options;
    }

    // ASSERT aborts the test when Start fails and reports the simulator's last error. Every other
    // helper relies on simulator_ having been set here.
    void StartSimulator(BrokerOptions options = DefaultOptions()) {
        simulator_ = std::make_unique<BrokerSimulator>(std::move(options));
        ASSERT_TRUE(simulator_->Start()) << simulator_->LastError();
    }

    // The null check covers tests that fail, or never start a simulator, before TearDown runs.
    void TearDown() override {
        if (simulator_) {
            simulator_->Stop();
        }
    }

    std::uint16_t Port() const { return simulator_->Port(); }

    // Connects, greets with -1 and reads the welcome; returns the clientId.
    std::int32_t LogOn(RawBrokerClient& client) {
        EXPECT_TRUE(client.Connect(Port()));
        EXPECT_TRUE(client.SendGreeting(-1));
        Packet welcome;
        EXPECT_TRUE(client.ReceivePacket(welcome));
        // Type 15 is the welcome these tests expect; LogOnAt in the accounting tests does not
        // check the type.
        EXPECT_EQ(welcome.MessageType(), 15);
        return welcome.ClientId();
    }

    // Opens the notification connection of a session and waits until the simulator has it.
    void AttachNotifications(RawBrokerClient& client, std::int32_t clientId,
                             std::size_t expected = 1) {
        ASSERT_TRUE(client.Connect(Port()));
        ASSERT_TRUE(client.SendGreeting(clientId));
        // Polls the simulator status until the session lists the expected count of notification
        // connections. A session not yet listed keeps the wait going until kWait runs out.
        ASSERT_TRUE(simulator_->WaitFor(
            [&](const SimulatorStatus& status) {
                for (const auto& session : status.sessions) {
                    if (session.clientId == clientId) {
                        return session.notificationConnections == expected;
                    }
                }
                return false;
            },
            kWait));
    }

    // Sends a request and reads the next packet on the same connection.
    static bool Exchange(RawBrokerClient& client, Packet& request, Packet& reply) {
        // Short-circuits: nothing is read when the send fails.
        return client.SendPacket(request) && client.ReceivePacket(reply);
    }

    // Each builder sets the packet type and subtype in the constructor. Most bodies start with an
    // int32 1, and only some builders set a client ID in the header.
    static Packet ClientListRequest(std::int32_t clientId) {
        Packet request(3, 0);
        request.SetClientId(clientId);
        WriteInt32(request, 1);
        WriteInt32(request, clientId);
        return request;
    }

    // The target is written after the sender's own client ID.
    static Packet DisconnectRequest(std::int32_t clientId, std::int32_t target) {
        Packet request(30, 0);
        request.SetClientId(clientId);
        WriteInt32(request, 1);
        WriteInt32(request, clientId);
        WriteInt32(request, target);
        return request;
    }

    static Packet PeriodicListRequest(std::int32_t clientId) {
        Packet request(7, 99);
        request.SetClientId(clientId);
        WriteInt32(request, 1);
        WriteInt32(request, clientId);
        return request;
    }

    // Unlike the list requests, this builder and the next leave the header client ID unset.
    static Packet PeriodicInfoRequest(const std::u16string& path) {
        Packet request(7, 89);
        WriteInt32(request, 1);
        WriteString(request, WideString(std::u16string_view(path)));
        return request;
    }

    static Packet PeriodicOperationRequest(const std::u16string& path, std::int32_t code) {
        Packet request(7, 72);
        WriteInt32(request, 1);
        WriteString(request, WideString(std::u16string_view(path)));
        WriteInt32(request, code);
        return request;
    }

    // Carries no body, only the client ID in the header.
    static Packet AsyncIdListRequest(std::int32_t clientId) {
        Packet request(7, 144);
        request.SetClientId(clientId);
        return request;
    }

    // State (137) and return value (139) carry an extra int32 0 after the process ID.
    static Packet AsyncRequest(std::uint16_t subType, std::int32_t processId) {
        Packet request(7, subType);
        WriteInt32(request, processId);
        if (subType == 137 || subType == 139) {
            WriteInt32(request, 0);
        }
        return request;
    }

    // Reads the next string field of the packet and returns its text.
    static std::u16string ReadText(Packet& packet) { return ReadString(packet).Text(); }

    // Null until StartSimulator runs; owned by the fixture and stopped in TearDown.
    std::unique_ptr<BrokerSimulator> simulator_;
};

}  // namespace farweave::test
