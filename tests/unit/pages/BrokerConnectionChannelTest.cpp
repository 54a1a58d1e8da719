/*
 * Runs a client list refresh over a real loopback TCP connection. OneShotBroker listens on a port
 * the kernel picks and, on a worker thread, reads one request of known length. It answers with
 * fixed bytes, then waits for the next byte or the close before hanging up. The first test checks
 * the parsed row, the channel's request and failure counts, and the exact bytes the broker got.
 * The second refreshes through a connection that was never opened.
 */
#include "pages/BrokerConnectionChannel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "PageTestSupport.h"
#include "pages/ClientListPage.h"
#include "transport/FieldCodecs.h"

namespace farweave {
namespace {

using testing::Bytes;

// One loopback connection that takes a request of a known size and answers with fixed bytes.
class OneShotBroker {
  public:
    OneShotBroker(std::size_t requestSize, Bytes answer) {
        // The zeroed address has port 0, so bind takes a free port, which getsockname then
        // reports; on any failure port_ stays 0 and no thread starts.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, requestSize, answer = std::move(answer)] {
            pollfd p{listener_, POLLIN, 0};
            // Waits at most 5 seconds for the monitor to connect, so a test that never connects
            // still lets the join in the destructor return.
            if (::poll(&p, 1, 5000) != 1) {
                return;
            }
            int connection = ::accept(listener_, nullptr, nullptr);
            std::uint8_t byte;
            // Reads byte by byte until exactly requestSize bytes have arrived or the peer closes,
            // so received_ holds only the first request.
            while (received_.size() < requestSize && ::recv(connection, &byte, 1, 0) == 1) {
                received_.push_back(byte);
            }
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::recv(connection, &byte, 1, 0);  // until the monitor closes
            ::close(connection);
        });
    }
    ~OneShotBroker() {
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }

    int Port() const { return port_; }
    // Valid once the monitor has closed its end.
    const Bytes& Received() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return received_;
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    Bytes received_;
};

TEST(BrokerConnectionChannelTest, ARefreshGoesOverTheConnection) {
    // One version-0 record (ID 321, address, user and five counters), after two zero int32s and a
    // count of 1.
    Packet reply(0, ClientListPage::kListReplySubType);
    WriteInt32(reply, 0);
    WriteInt32(reply, 0);
    WriteUInt32(reply, 1);
    FormatTag(reply, 0);
    WriteInt16(reply, 321);
    WriteString(reply, WideString(u"10.1.2.3"));
    WriteString(reply, WideString(u"carol"));
    for (int i = 0; i < 5; ++i) {
        WriteUInt32(reply, 0);
    }
    // The broker reads exactly the size of one list request for monitor 5, which is also all it
    // must have received by the end.
    Bytes expected = testing::WireBytes(ClientListPage::BuildListRequest(5));
    OneShotBroker broker(expected.size(), testing::WireBytes(reply));
    ASSERT_NE(broker.Port(), 0);

    BrokerConnection connection(WideString(u"127.0.0.1"), broker.Port());
    ASSERT_TRUE(connection.Connect());
    BrokerConnectionChannel channel(connection);
    ClientListPage page;
    EXPECT_EQ(page.Refresh(channel, 5), 1);
    ASSERT_NE(page.RowRecord(0), nullptr);
    EXPECT_EQ(page.RowRecord(0)->id, 321u);
    EXPECT_EQ(page.RowRecord(0)->user, "carol");
    EXPECT_EQ(channel.RequestsSent(), 1u);
    EXPECT_EQ(channel.Failures(), 0u);
    // The broker answers once and goes at the next byte: that request's reply never comes.
    page.Refresh(channel, 5);
    EXPECT_GE(channel.Failures(), 1u);
    EXPECT_TRUE(channel.Close());
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_EQ(broker.Received(), expected);
}

TEST(BrokerConnectionChannelTest, ANeverConnectedConnectionLeavesTheRows) {
    // Connect is never called on this connection, so the channel reports no connection and Refresh
    // gives 0 rows.
    BrokerConnection connection(WideString(u"127.0.0.1"), 1);
    BrokerConnectionChannel channel(connection);
    ClientListPage page;
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_EQ(page.Refresh(channel, 5), 0);
}

}  // namespace
}  // namespace farweave
