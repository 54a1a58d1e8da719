/*
 * Exercises BrokerConnection over loopback TCP against a TcpTestServer peer, checking both the
 * bytes on the wire and the size of every socket call. RecordingConnection overrides the two
 * socket hooks to log each requested length before delegating. This lets tests assert that a
 * packet goes out as a 20-byte header followed by one call per 4096-byte block, and comes in the
 * same way. The fixture starts a server and aims the connection at its port, and Open connects and
 * accepts the peer end. Later tests cover the broken and error flags, reconnecting after Close,
 * Shutdown, time limits for hung peers and connects, and waking a blocked receive from another
 * thread.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "TcpTestServer.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"
#include "transport/Packet.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::HeaderBytes;
using test::TcpTestServer;
using Bytes = std::vector<std::uint8_t>;

// Records the length of every single send and receive call.
class RecordingConnection : public BrokerConnection {
  public:
    using BrokerConnection::BrokerConnection;

    // Logs the length asked for, not the count sent, so the test sees how the caller split the
    // packet.
    ssize_t SocketSend(const void* buffer, std::size_t length, int flags) override {
        sendLengths.push_back(length);
        return BrokerConnection::SocketSend(buffer, length, flags);
    }
    ssize_t SocketReceive(void* buffer, std::size_t length, int flags) override {
        receiveLengths.push_back(length);
        return BrokerConnection::SocketReceive(buffer, length, flags);
    }

    // Filled in call order. Tests compare them whole or clear them between phases.
    std::vector<std::size_t> sendLengths;
    std::vector<std::size_t> receiveLengths;
};

// Each byte is i*7 mod 251. Because 251 does not divide 4096, a block placed at the wrong offset
// shows up as a mismatch.
Bytes Pattern(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
    }
    return bytes;
}

// Takes the first argument by value so it can be extended and returned without touching the
// caller's copy.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the stored body from offset 0 regardless of the read position, so it can be used on a
// packet that has already been read.
Bytes BodyOf(const Packet& packet) {
    Bytes body(packet.BodyLength());
    packet.Body().CopyOut(0, body.data(), packet.BodyLength());
    return body;
}

// Waits until the client socket holds n unread bytes, so a receive sees them all at once.
void WaitUntilBuffered(const TcpSocket& socket, int n) {
    // Polls at most 500 times at 2 ms, which is about one second, before failing the test.
    for (int i = 0; i < 500; ++i) {
        int available = 0;
        // FIONREAD reports how many unread bytes the kernel holds for the socket. Once all n are
        // there, the receive sizes the test asserts cannot be cut short by a slow arrival.
        if (::ioctl(socket.Handle(), FIONREAD, &available) == 0 && available >= n) {
            return;
        }
        std::this_thread::sleep_for(2ms);
    }
    FAIL() << "bytes did not arrive";
}

class BrokerConnectionTest : public ::testing::Test {
  protected:
    // The server member is declared before the connection, so it is already listening when its
    // Port() is read here.
    BrokerConnectionTest() : connection(u"127.0.0.1", server.Port()) {}

    // Connects and returns the server's end.
    int Open() {
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a
        // value. A failed connect still lets the test report further.
        EXPECT_TRUE(connection.Connect());
        int peer = server.Accept();
        EXPECT_GE(peer, 0);
        return peer;
    }

    // Must stay declared before connection for the initializer above to see a valid port.
    TcpTestServer server;
    RecordingConnection connection;
};

TEST_F(BrokerConnectionTest, GreetingIsFourLittleEndianBytes) {
    int peer = Open();
    EXPECT_TRUE(connection.SendInt32Raw(-1));
    EXPECT_TRUE(connection.SendInt32Raw(0x01020304));
    // Each int is sent as four little-endian bytes: -1 gives FF FF FF FF and 0x01020304 gives 04
    // 03 02 01.
    EXPECT_EQ(TcpTestServer::Read(peer, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
}

TEST_F(BrokerConnectionTest, EmptyRequestIsExactlyTwentyBytes) {
    int peer = Open();
    Packet request(3);
    request.SetClientId(7);
    ASSERT_TRUE(connection.SendPacket(request));
    // With no body, exactly one send of the 20-byte header is made.
    EXPECT_EQ(connection.sendLengths, (std::vector<std::size_t>{20}));
    connection.Close();
    // Reading until close proves nothing follows the header. The header carries client id 7,
    // length 0 and type 3.
    EXPECT_EQ(TcpTestServer::ReadUntilClosed(peer), HeaderBytes("DURO", 7, 0, 3, 0));
}

TEST_F(BrokerConnectionTest, BodyGoesOutBlockByBlockAndReusedPacketSendsOnlyNewBody) {
    int peer = Open();
    Packet request(7, 72);
    const Bytes body = Pattern(4097);
    request.Write(body.data(), static_cast<std::uint32_t>(body.size()));
    ASSERT_TRUE(connection.SendPacket(request));
    // A 4097-byte body is sent as the header, one whole 4096-byte block, then the 1-byte
    // remainder, each in its own call.
    EXPECT_EQ(connection.sendLengths, (std::vector<std::size_t>{20, 4096, 1}));
    EXPECT_EQ(TcpTestServer::Read(peer, 20 + 4097),
              Concat(HeaderBytes("DURO", 0, 4097, 7, 72), body));

    connection.sendLengths.clear();
    // BeginWrite keeps the blocks but starts the body over. The second send must therefore carry 4
    // bytes, not any of the earlier 4097.
    request.BeginWrite();
    WriteInt32(request, 1);
    ASSERT_TRUE(connection.SendPacket(request));
    EXPECT_EQ(connection.sendLengths, (std::vector<std::size_t>{20, 4}));
    EXPECT_EQ(TcpTestServer::Read(peer, 24),
              Concat(HeaderBytes("DURO", 0, 4, 7, 72), {1, 0, 0, 0}));
}

TEST_F(BrokerConnectionTest, EmptyPacketIsReceivedAsItsHeaderAlone) {
    int peer = Open();
    ASSERT_TRUE(TcpTestServer::SendAll(peer, HeaderBytes("DURO", 42, 0, 15, 0)));
    Packet reply;
    ASSERT_TRUE(connection.ReceivePacket(reply));
    // A zero length in the header means no body receive is made at all.
    EXPECT_EQ(connection.receiveLengths, (std::vector<std::size_t>{20}));
    EXPECT_EQ(reply.MessageType(), 15);
    EXPECT_EQ(reply.ClientId(), 42);
    EXPECT_EQ(reply.BodyLength(), 0u);
    // The packet comes back in loading state and is already at its end, since there is nothing to
    // read.
    EXPECT_TRUE(reply.IsLoading());
    EXPECT_TRUE(reply.AtEnd());
}

TEST_F(BrokerConnectionTest, LargeBodyArrivesInBlockSizedReads) {
    int peer = Open();
    const Bytes body = Pattern(10000);
    ASSERT_TRUE(TcpTestServer::SendAll(peer, Concat(HeaderBytes("RUDI", 0, 10000, 3, 4), body)));
    // Waits for 10020 bytes, the 20-byte header plus the body, so every block-sized read is filled
    // in one call.
    WaitUntilBuffered(connection, 10020);

    Packet reply;
    ASSERT_TRUE(connection.ReceivePacket(reply));
    // 10000 bytes are read as 4096 + 4096 + 1808 after the header.
    EXPECT_EQ(connection.receiveLengths, (std::vector<std::size_t>{20, 4096, 4096, 1808}));
    EXPECT_EQ(reply.SubType(), 4);
    EXPECT_EQ(BodyOf(reply), body);
    EXPECT_TRUE(reply.IsLoading());
    // Position 0 means the received packet is ready to be read from the start of its body.
    EXPECT_EQ(reply.Position(), 0u);
    EXPECT_FALSE(connection.IsBroken());
}

TEST_F(BrokerConnectionTest, PacketIsReusedForTheNextReceive) {
    int peer = Open();
    // Two frames sent back to back. The second receive into the same Packet must replace the
    // 5000-byte body with the 3-byte one.
    ASSERT_TRUE(TcpTestServer::SendAll(
        peer, Concat(Concat(HeaderBytes("DURO", 0, 5000, 3, 4), Pattern(5000)),
                     Concat(HeaderBytes("DURO", 0, 3, 44, 0), {9, 8, 7}))));
    Packet reply;
    ASSERT_TRUE(connection.ReceivePacket(reply));
    ASSERT_TRUE(connection.ReceivePacket(reply));
    EXPECT_EQ(reply.MessageType(), 44);
    EXPECT_EQ(BodyOf(reply), (Bytes{9, 8, 7}));
}

TEST_F(BrokerConnectionTest, PeerClosingMidBodyFailsTheReceiveButNotTheConnectedFlag) {
    int peer = Open();
    // The header claims 10000 bytes but only 5000 follow before the peer closes.
    ASSERT_TRUE(
        TcpTestServer::SendAll(peer, Concat(HeaderBytes("DURO", 0, 10000, 3, 4), Pattern(5000))));
    server.Disconnect(peer);

    Packet reply;
    EXPECT_FALSE(connection.ReceivePacket(reply));
    // A failed receive marks the connection broken but leaves it connected. Only Close clears both
    // flags.
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_TRUE(connection.IsBroken());
    EXPECT_TRUE(connection.Close());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.IsBroken());
}

TEST_F(BrokerConnectionTest, SendAfterCloseReconnectsWithoutGreeting) {
    int first = Open();
    ASSERT_TRUE(connection.SendInt32Raw(-1));
    // Drains the -1 greeting from the first peer so the second peer can be checked on its own.
    EXPECT_EQ(TcpTestServer::Read(first, 4).size(), 4u);
    ASSERT_TRUE(connection.Close());

    Packet request(30);
    // SendPacket on a closed connection connects again by itself, and the new peer receives only
    // the packet header, with no greeting.
    ASSERT_TRUE(connection.SendPacket(request));
    EXPECT_TRUE(connection.IsConnected());
    int second = server.Accept();
    ASSERT_GE(second, 0);
    EXPECT_EQ(TcpTestServer::Read(second, 20), HeaderBytes("DURO", 0, 0, 30, 0));
}

TEST_F(BrokerConnectionTest, ErrorFlagStopsSendingAndReceiving) {
    int peer = Open();
    // Once the error flag is set, sends return at once, with no call reaching the socket hook.
    connection.ReportFailure();
    ASSERT_TRUE(connection.HasError());

    Packet request(3);
    EXPECT_FALSE(connection.SendPacket(request));
    EXPECT_EQ(connection.SendRaw("abcd", 4), 0u);
    EXPECT_TRUE(connection.sendLengths.empty());

    const std::uint64_t pollsBefore = connection.SelectCount();
    Packet reply;
    EXPECT_FALSE(connection.ReceivePacket(reply));
    // The receive stops after at most one poll instead of waiting.
    EXPECT_LE(connection.SelectCount() - pollsBefore, 1u);
    EXPECT_TRUE(connection.receiveLengths.empty());
    EXPECT_FALSE(connection.IsBroken());

    connection.Close();
    // The peer sees the close with no bytes, showing that neither the refused packet nor the raw
    // bytes were written.
    EXPECT_TRUE(TcpTestServer::ReadUntilClosed(peer).empty());
}

TEST_F(BrokerConnectionTest, BadMagicFailsBeforeTheBody) {
    int peer = Open();
    // The magic is wrong, but the header says an 8-byte body follows.
    ASSERT_TRUE(TcpTestServer::SendAll(peer, Concat(HeaderBytes("DURX", 0, 8, 3, 4), Pattern(8))));
    Packet reply;
    EXPECT_FALSE(connection.ReceivePacket(reply));
    // Only the header is read. The body bytes are left unread once the magic fails.
    EXPECT_EQ(connection.receiveLengths, (std::vector<std::size_t>{20}));
    EXPECT_TRUE(connection.IsBroken());
    EXPECT_TRUE(connection.IsConnected());
}

TEST_F(BrokerConnectionTest, OversizedBodyLengthIsRefusedWithoutAllocating) {
    // Covers one past the limit and the largest 32-bit value.
    for (std::uint32_t length : {kMaxBodyLength + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        // Closes first so each pass connects afresh. On the first pass the connection has not been
        // opened yet.
        connection.Close();
        int peer = Open();
        ASSERT_TRUE(TcpTestServer::SendAll(peer, HeaderBytes("DURO", 0, length, 3, 4)));
        Packet reply;
        EXPECT_FALSE(connection.ReceivePacket(reply));
        // No block was reserved for the refused length.
        EXPECT_EQ(reply.Body().BlockCount(), 0u);
        EXPECT_TRUE(connection.IsBroken());
    }
}

TEST_F(BrokerConnectionTest, HungPeerEndsInTheTimeLimit) {
    // With 20 ms polls and a 150 ms limit, the 10 s wait below is far more than a working limit
    // needs.
    connection.SetPollInterval(20ms);
    connection.SetReplyTimeLimit(150ms);
    auto headerOnly = HeaderBytes("DURO", 0, 100, 3, 4);
    struct Case {
        const char* name;
        Bytes sent;
    };
    // The silent case sends nothing at all. The mid-body case sends a header claiming 100 bytes
    // but only 10 of them.
    for (const Case& c : {Case{"silent", {}}, Case{"mid-body", Concat(headerOnly, Pattern(10))}}) {
        SCOPED_TRACE(c.name);
        connection.Close();
        int peer = Open();
        ASSERT_TRUE(TcpTestServer::SendAll(peer, c.sent));
        // The receive runs on another thread so a hang is caught by the bounded wait instead of
        // stalling the test here.
        auto receive = std::async(std::launch::async, [&] {
            Packet reply;
            return connection.ReceivePacket(reply);
        });
        ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(receive.get());
        // A timeout marks the connection broken but keeps it connected and sets no error flag.
        EXPECT_TRUE(connection.IsBroken());
        EXPECT_TRUE(connection.IsConnected());
        EXPECT_FALSE(connection.HasError());
    }
}

TEST_F(BrokerConnectionTest, SlowReplyWithinTheTimeLimitArrives) {
    connection.SetPollInterval(10ms);
    connection.SetReplyTimeLimit(5s);
    int peer = Open();
    // The reply arrives 200 ms late, well inside the 5 s limit, so the 10 ms polls must keep
    // waiting rather than give up.
    auto sender = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(200ms);
        return TcpTestServer::SendAll(peer, Concat(HeaderBytes("DURO", 0, 2, 3, 4), {5, 6}));
    });
    Packet reply;
    EXPECT_TRUE(connection.ReceivePacket(reply));
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(BodyOf(reply), (Bytes{5, 6}));
}

// Closing from another thread must wake the owner whether it waits in a poll or in the
// receive call that follows the polls.
struct WakeCase {
    // Used as the test name suffix by the instantiation below.
    const char* name;
    std::chrono::milliseconds pollInterval;
    std::chrono::milliseconds timeLimit;
    // Chooses Shutdown instead of Close to end the receive.
    bool viaShutdown;
};

class BrokerConnectionWakeTest : public BrokerConnectionTest,
                                 public ::testing::WithParamInterface<WakeCase> {};

TEST_P(BrokerConnectionWakeTest, CloseFromAnotherThreadEndsABlockedReceive) {
    const WakeCase& c = GetParam();
    connection.SetPollInterval(c.pollInterval);
    connection.SetReplyTimeLimit(c.timeLimit);
    Open();

    auto receive = std::async(std::launch::async, [&] {
        Packet reply;
        return connection.ReceivePacket(reply);
    });
    // Let the receive reach its wait: the first poll, or past all polls into the receive call.
    const std::uint64_t polls = c.pollInterval < 100ms ? TcpSocket::kEmptyPollLimit : 1;
    // Gives up after about 1000 ms and goes on, so a stuck count cannot hang the test.
    for (int i = 0; i < 1000 && connection.SelectCount() < polls; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    // A further 20 ms lets the other thread enter the wait it reached before the close arrives.
    std::this_thread::sleep_for(20ms);
    if (c.viaShutdown) {
        connection.Shutdown();
    } else {
        EXPECT_TRUE(connection.Close());
    }

    // Either way of closing must end the blocked receive within 5 s, with a failed result.
    ASSERT_EQ(receive.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(receive.get());
    EXPECT_FALSE(connection.IsConnected());
}

// Pairs a long poll with the default limit and a 1 ms poll with a zero limit, each ended by Close
// and by Shutdown.
INSTANTIATE_TEST_SUITE_P(
    Waits, BrokerConnectionWakeTest,
    ::testing::Values(WakeCase{"InPoll", 1000ms, TcpClient::kDefaultReplyTimeLimit, false},
                      WakeCase{"InReceiveWithoutLimit", 1ms, 0ms, false},
                      WakeCase{"ShutdownInPoll", 1000ms, TcpClient::kDefaultReplyTimeLimit, true},
                      WakeCase{"ShutdownInReceive", 1ms, 0ms, true}),
    [](const auto& info) { return std::string(info.param.name); });

// After Shutdown the connection stays down. Connect fails, and sends and receives fail without the
// reconnect that SendPacket does after Close.
TEST_F(BrokerConnectionTest, ShutdownKeepsTheConnectionFromReconnecting) {
    Open();
    connection.Shutdown();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.Connect());
    Packet reply;
    EXPECT_FALSE(connection.ReceivePacket(reply));
    Packet request(3);
    EXPECT_FALSE(connection.SendPacket(request));
    // No new connection reaches the server within 100 ms.
    EXPECT_EQ(server.Accept(100ms), -1);
}

TEST(BrokerConnectionConnectTest, FailedConnectIsReportedAndLeavesNoSocket) {
    // test::UnusedPort gives a port with nothing listening, so the connect is refused.
    BrokerConnection connection(u"127.0.0.1", test::UnusedPort());
    EXPECT_FALSE(connection.Connect());
    EXPECT_TRUE(connection.HasError());
    EXPECT_FALSE(connection.IsConnected());
    // A failed connect keeps no socket behind.
    EXPECT_EQ(connection.Handle(), TcpSocket::kInvalidHandle);

    Packet request(3);
    // With the error flag set, the send does not try to reconnect, so the handle stays invalid.
    EXPECT_FALSE(connection.SendPacket(request));
    EXPECT_EQ(connection.Handle(), TcpSocket::kInvalidHandle);
}

TEST(BrokerConnectionConnectTest, APortTcpCannotHoldIsNoConnectionNotATruncatedPort) {
    TcpTestServer server;
    // Both values keep the server's port in their low 16 bits: for port 40000 they are 105536 and
    // -25536. A port cut to 16 bits would reach the server, so a connect there counts as a
    // failure.
    for (std::int32_t port : {0x10000 | server.Port(), -65536 + server.Port()}) {
        SCOPED_TRACE(port);
        BrokerConnection connection(u"127.0.0.1", port);
        EXPECT_FALSE(connection.Connect());
        // Waits 200 ms to show no attempt arrived.
        EXPECT_LT(server.Accept(std::chrono::milliseconds(200)), 0);
    }
    // The same port in range does connect, proving the server was reachable all along.
    BrokerConnection connection(u"127.0.0.1", server.Port());
    EXPECT_TRUE(connection.Connect());
    EXPECT_GE(server.Accept(), 0);
}

// A listener whose accept queue is full drops each new connection attempt, as a host behind a
// dropping firewall does: the connect ends in the reply time limit, not the system's minutes.
TEST(BrokerConnectionConnectTest, AHostThatDropsTheAttemptEndsInTheTimeLimit) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zero-filled, so sin_port is 0 and bind lets the system pick a free loopback port.
    // getsockname reads that port back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // A backlog of 0 gives the smallest accept queue the system allows.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Fill the queue nobody accepts from until an attempt is left waiting.
    std::vector<std::unique_ptr<BrokerConnection>> fillers;
    // At most 8 fillers, stopping at the first one that times out after 200 ms.
    for (int i = 0; i < 8; ++i) {
        fillers.push_back(
            std::make_unique<BrokerConnection>(u"127.0.0.1", ntohs(address.sin_port)));
        fillers.back()->SetReplyTimeLimit(200ms);
        if (!fillers.back()->Connect()) {
            break;
        }
    }
    // The last filler must have failed, or no attempt is being dropped yet.
    ASSERT_FALSE(fillers.back()->IsConnected()) << "the queue never filled";

    BrokerConnection connection(u"127.0.0.1", ntohs(address.sin_port));
    connection.SetReplyTimeLimit(300ms);
    // Runs on another thread so the 20 s bound catches a connect that ignores its 300 ms limit.
    auto connect = std::async(std::launch::async, [&] { return connection.Connect(); });
    ASSERT_EQ(connect.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(connect.get());
    // The failure is reported as a timeout, not as a refusal.
    EXPECT_EQ(connection.LastFailure(), TcpClient::Failure::TimedOut);
    EXPECT_FALSE(connection.IsConnected());
    ::close(listener);
}

}  // namespace
}  // namespace farweave
