/*
 * Checks that the process-wide SocketLibrary binds when the first BrokerConnection is constructed
 * and stays bound while any connection remains. It releases when the last one is destroyed and
 * counts each binding. A forced bind failure persists: it is never retried, and every socket
 * operation then returns its failure value.
 */
#include "transport/SocketLibrary.h"

#include <gtest/gtest.h>

#include <memory>

#include "TcpTestServer.h"
#include "transport/BrokerConnection.h"

namespace farweave {
namespace {

using test::TcpTestServer;

class SocketLibraryTest : public ::testing::Test {
  protected:
    // Each test starts with no live sockets and ends by resetting the singleton, so one test's
    // binding or forced failure cannot carry into the next.
    SocketLibraryTest() { EXPECT_EQ(library.LiveSockets(), 0); }
    ~SocketLibraryTest() override { EXPECT_TRUE(library.ResetForTesting()); }

    std::unique_ptr<BrokerConnection> NewConnection() {
        return std::make_unique<BrokerConnection>(u"127.0.0.1", server.Port());
    }

    SocketLibrary& library = SocketLibrary::Instance();
    TcpTestServer server;
};

TEST_F(SocketLibraryTest, LastSocketGoneReleasesAndNextBindsAgain) {
    const std::uint64_t before = library.BindCount();
    auto first = NewConnection();
    EXPECT_TRUE(library.IsBound());
    EXPECT_TRUE(first->Connect());
    first.reset();
    EXPECT_FALSE(library.IsBound());
    auto second = NewConnection();
    EXPECT_TRUE(library.IsBound());
    // Two bindings: one for first, and a fresh one for second, because destroying first had
    // released the library.
    EXPECT_EQ(library.BindCount(), before + 2);
}

TEST_F(SocketLibraryTest, OneOfTwoGoneKeepsTheBinding) {
    const std::uint64_t before = library.BindCount();
    auto main = NewConnection();
    auto notifications = NewConnection();
    EXPECT_EQ(library.LiveSockets(), 2);
    notifications.reset();
    EXPECT_TRUE(library.IsBound());
    EXPECT_EQ(library.LiveSockets(), 1);
    EXPECT_TRUE(main->Connect());
    EXPECT_EQ(library.BindCount(), before + 1);
}

TEST_F(SocketLibraryTest, FailedBindingFailsEverythingAndIsNeverRetried) {
    const std::uint64_t before = library.BindCount();
    library.SetBindFailureForTesting(true);
    auto first = NewConnection();
    EXPECT_TRUE(library.Failed());
    EXPECT_FALSE(first->Connect());
    // The library's failure is not recorded as the connection's own error.
    EXPECT_FALSE(first->HasError());
    first.reset();

    auto second = NewConnection();
    EXPECT_TRUE(library.Failed());
    // The failed state outlives the last socket, and the new connection makes no new bind attempt.
    EXPECT_EQ(library.BindCount(), before);
    EXPECT_FALSE(second->Connect());
    EXPECT_EQ(second->SendRaw("abcd", 4), 0u);
    char buffer[4];
    EXPECT_EQ(second->ReceiveRaw(buffer, 4), 0u);
    Packet request(3);
    EXPECT_FALSE(second->SendPacket(request));
    Packet reply;
    EXPECT_FALSE(second->ReceivePacket(reply));
    EXPECT_EQ(second->SocketCreate(AF_INET, SOCK_STREAM, 0), -1);
    EXPECT_EQ(second->Select(TcpSocket::kSelectRead, std::chrono::milliseconds(0)), -1);
    EXPECT_FALSE(second->WaitReadable());
    EXPECT_EQ(second->SocketSend("a", 1, 0), -1);
    EXPECT_EQ(second->SelectCount(), 0u);
    // No connection attempt reached the server within 50 ms.
    EXPECT_EQ(server.Accept(std::chrono::milliseconds(50)), -1);
}

}  // namespace
}  // namespace farweave
