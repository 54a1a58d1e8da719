/*
 * Tests the socket layer under BrokerConnection. An unconnected socket fails receives without
 * flagging an error. WaitReadable counts its select polls and ends on data, on the empty-poll
 * limit or on the error flag. A no-delay choice made before Connect reaches the TCP_NODELAY option
 * of the socket it makes.
 */
#include "transport/TcpSocket.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "TcpTestServer.h"
#include "transport/BrokerConnection.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::TcpTestServer;

TEST(TcpSocketTest, UnconnectedSocketReceivesNothingAndClosesWithoutACall) {
    BrokerConnection socket(u"127.0.0.1", 1);
    char buffer[8];
    EXPECT_EQ(socket.SocketReceive(buffer, sizeof buffer, 0), -1);
    EXPECT_FALSE(socket.HasError());
    EXPECT_EQ(socket.SocketClose(), 0);
    EXPECT_FALSE(socket.HasError());
    EXPECT_FALSE(socket.WaitReadable());
    // With no socket, WaitReadable returns false without making a single select.
    EXPECT_EQ(socket.SelectCount(), 0u);
}

class WaitReadableTest : public ::testing::Test {
  protected:
    WaitReadableTest() : socket(u"127.0.0.1", server.Port()) {
        socket.SetPollInterval(2ms);
        EXPECT_TRUE(socket.Connect());
        peer = server.Accept();
        EXPECT_GE(peer, 0);
    }

    TcpTestServer server;
    BrokerConnection socket;
    int peer = -1;
};

TEST_F(WaitReadableTest, DataWaitingIsSeenInOnePoll) {
    ASSERT_TRUE(TcpTestServer::SendAll(peer, {1}));
    // The pause lets the byte reach the client before the first poll.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 1u);
    EXPECT_TRUE(socket.IsReadable());
    // Once readable, no further polls until a receive clears the flag.
    EXPECT_TRUE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 1u);
}

TEST_F(WaitReadableTest, NoDataGivesUpWaitingAfterElevenEmptyPolls) {
    EXPECT_TRUE(socket.WaitReadable());
    // Every poll comes up empty, yet after kEmptyPollLimit of them WaitReadable still returns true
    // and marks the socket readable.
    EXPECT_EQ(socket.SelectCount(), static_cast<std::uint64_t>(TcpSocket::kEmptyPollLimit));
    EXPECT_TRUE(socket.IsReadable());
}

TEST_F(WaitReadableTest, ErrorFlagEndsTheWaitAfterOnePoll) {
    socket.ReportFailure();
    // ReportFailure sets the error flag, so the first poll ends the wait with false and leaves the
    // socket unreadable.
    EXPECT_FALSE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 1u);
    EXPECT_FALSE(socket.IsReadable());
}

// The owner passes the machine-wide "Nagling" choice in; the socket made by the next connect
// follows it.
class NoDelayTest : public ::testing::TestWithParam<bool> {};

TEST_P(NoDelayTest, TheChoiceHandedInDecidesTcpNoDelay) {
    TcpTestServer server;
    BrokerConnection connection(u"127.0.0.1", server.Port());
    EXPECT_TRUE(connection.NoDelay()) << "Nagle's algorithm is off unless told otherwise";
    connection.SetNoDelay(GetParam());
    // The choice is set before Connect because it applies to the socket that the connect makes.
    ASSERT_TRUE(connection.Connect());
    int noDelay = -1;
    socklen_t length = sizeof noDelay;
    // Reads TCP_NODELAY back from the connected handle; any nonzero value means the option is on.
    ASSERT_EQ(::getsockopt(connection.Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay != 0, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, NoDelayTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoDelay" : "Nagling"; });

}  // namespace
}  // namespace farweave
