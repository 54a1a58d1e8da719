/*
 * Tests the process-wide HostCache through BrokerConnection, with a resolver the fixture injects.
 * The fixture clears the cache and installs the resolver; its destructor removes the resolver and
 * clears again, so no entry leaks into another test. One lookup serves every connection and letter
 * case of a name. Dotted addresses skip lookup, failed lookups are not kept, and unusable
 * addresses are refused. The last test calls the system lookup directly.
 */
#include "transport/HostCache.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TcpTestServer.h"
#include "transport/BrokerConnection.h"

namespace farweave {
namespace {

using test::TcpTestServer;

// Returns the address exactly as inet_pton stores it, in network byte order. That is the form
// Address() is compared against.
std::uint32_t Ipv4(const char* dotted) {
    in_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET, dotted, &address), 1);
    return address.s_addr;
}

// Answers every name with the loopback address, except "nowhere.invalid", and records the
// names it was asked for.
class HostCacheTest : public ::testing::Test {
  protected:
    HostCacheTest() {
        HostCache::Instance().Clear();
        HostCache::Instance().SetResolver([this](const std::string& name) {
            asked.push_back(name);
            return name == "nowhere.invalid" ? std::nullopt
                                             : std::optional<std::uint32_t>(Ipv4("127.0.0.1"));
        });
    }
    ~HostCacheTest() override {
        // Installs an empty resolver rather than leaving one that captures this fixture after it
        // is gone.
        HostCache::Instance().SetResolver({});
        HostCache::Instance().Clear();
    }

    std::vector<std::string> asked;
    TcpTestServer server;
};

TEST_F(HostCacheTest, OneLookupServesEveryConnectionAndSpelling) {
    BrokerConnection main(u"Broker.Example", server.Port());
    BrokerConnection notifications(u"broker.example", server.Port());
    EXPECT_TRUE(main.Connect());
    EXPECT_TRUE(notifications.Connect());
    // Only the first spelling reaches the resolver. The lower-case name is served from the cache.
    EXPECT_EQ(asked, (std::vector<std::string>{"Broker.Example"}));
    EXPECT_EQ(main.Address(), Ipv4("127.0.0.1"));

    ASSERT_TRUE(main.Close());
    EXPECT_TRUE(main.Connect());
    BrokerConnection later(u"BROKER.EXAMPLE", server.Port());
    EXPECT_TRUE(later.Connect());
    // A reconnect and a new connection with an upper-case spelling still make no further lookup.
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(HostCacheTest, DottedAddressNeedsNoLookup) {
    // Read before the connection is built, so any lookup it made would show.
    const std::uint64_t before = HostCache::Instance().LookupCount();
    BrokerConnection connection(u"127.0.0.1", server.Port());
    EXPECT_EQ(connection.Address(), Ipv4("127.0.0.1"));
    EXPECT_TRUE(connection.Connect());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(HostCache::Instance().LookupCount(), before);
}

TEST_F(HostCacheTest, FailedLookupIsNotRememberedAndSetsNoErrorFlag) {
    BrokerConnection connection(u"nowhere.invalid", server.Port());
    EXPECT_FALSE(connection.Connect());
    EXPECT_FALSE(connection.HasError());
    EXPECT_FALSE(connection.Connect());
    // Both connects ask again, because a failed lookup is not remembered.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(connection.Handle(), TcpSocket::kInvalidHandle);
}

TEST_F(HostCacheTest, UnusableAddressesAreRefused) {
    // The all-zeros and all-ones addresses are refused without a lookup or a connect attempt.
    for (const char16_t* host : {u"0.0.0.0", u"255.255.255.255"}) {
        BrokerConnection connection(host, server.Port());
        EXPECT_FALSE(connection.Connect());
        EXPECT_FALSE(connection.IsConnected());
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(server.Accept(std::chrono::milliseconds(50)), -1);
}

TEST(HostCacheSystemTest, SystemLookupFindsLocalhostAndRejectsEmbeddedNul) {
    EXPECT_EQ(HostCache::LookUpIPv4("localhost"), Ipv4("127.0.0.1"));
    EXPECT_EQ(HostCache::LookUpIPv4("127.0.0.1"), Ipv4("127.0.0.1"));
    // The explicit length of 15 keeps the NUL inside the name. The lookup must refuse it rather
    // than stop at the NUL and resolve "localhost".
    EXPECT_EQ(HostCache::LookUpIPv4(std::string("localhost\0.evil", 15)), std::nullopt);
    EXPECT_EQ(HostCache::LookUpIPv4(""), std::nullopt);
}

}  // namespace
}  // namespace farweave
