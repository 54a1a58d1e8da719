// The logon exchange over a scripted broker: the bytes it sends after the greeting, then the end
// of the stream.
#include "session/LogonExchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/ProductTexts.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"

namespace farweave {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Packet types the scripted replies are framed with; what each one leads to is set by the cases
// below.
enum : std::uint16_t { kThreadFailed = 11, kWelcome = 15, kDenied = 29, kDebugMessage = 44 };

// A connected BrokerConnection whose socket is a byte buffer; what is sent is kept, or refused.
class ScriptedBroker : public BrokerConnection {
  public:
    // Starts connected with no socket behind it and a zero reply time limit; replies are served
    // from the given bytes in order.
    explicit ScriptedBroker(Bytes replies, bool refuseSends = false)
        : BrokerConnection(WideString(u"10.1.2.3"), 7250),
          replies_(std::move(replies)),
          refuseSends_(refuseSends) {
        SetReplyTimeLimit(std::chrono::milliseconds{0});
        SetConnected(true);
    }

    // Hands out up to length bytes from where the last read stopped; once the script is used up it
    // returns 0, which a socket read reports as the end of the stream.
    ssize_t SocketReceive(void* buffer, std::size_t length, int /*flags*/) override {
        std::size_t n = std::min(length, replies_.size() - offset_);
        if (n > 0) {
            std::memcpy(buffer, replies_.data() + offset_, n);
        }
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    // A refused send returns -1, as a failed socket send does; otherwise every byte is kept and
    // reported as sent.
    ssize_t SocketSend(const void* buffer, std::size_t length, int /*flags*/) override {
        if (refuseSends_) {
            return -1;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        sent.insert(sent.end(), bytes, bytes + length);
        return static_cast<ssize_t>(length);
    }

    // Everything sent through this connection, in order.
    Bytes sent;

  private:
    Bytes replies_;
    std::size_t offset_ = 0;
    bool refuseSends_;
};

// A packet as it travels, framed by the real send path.
Bytes Frame(std::uint16_t type, std::int32_t clientId, const std::optional<WideString>& body) {
    // The packet carries the client id, and the body, when given, is a single string.
    Packet packet(type);
    packet.SetClientId(clientId);
    if (body) {
        WriteString(packet, *body);
    }
    // A throwaway broker records what the real SendPacket writes, so the scripts use the actual
    // framing instead of hand-written bytes.
    ScriptedBroker wire{Bytes{}};
    wire.SendPacket(packet);
    return wire.sent;
}

// Joins frames so one script delivers several packets in a row.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct LogonCase {
    const char* name;
    Bytes replies;
    LogonExchange::Outcome outcome;
    // Empty when the exchange gives no client id.
    std::optional<std::int32_t> clientId;
    // Parts the box text must hold; none: no box.
    std::vector<std::string> textParts;
    // Whether the connection is still open after Run returns.
    bool staysConnected;
};

class LogonExchangeTest : public ::testing::TestWithParam<LogonCase> {};

// Nothing lost: the welcome's client id reaches the engine even when the version fails, and a
// broker that answers nothing leaves a closed connection for the next refresh, not a box.
TEST_P(LogonExchangeTest, EndsInTheOutcomeOfTheFirstLogonPacket) {
    const LogonCase& c = GetParam();
    ScriptedBroker broker(c.replies);
    // Run passes over notifications and stops at the first logon packet or at the end of the
    // stream.
    LogonExchange::Result result = LogonExchange::Run(broker, WideString(u"broker.example"), 7250);

    // Whatever the replies, the exchange sends these four bytes and nothing more.
    EXPECT_EQ(broker.sent, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.clientId, c.clientId);
    const std::string text = result.text.ToNarrow();
    // A box text is expected exactly when the case lists parts for it.
    EXPECT_EQ(text.empty(), c.textParts.empty()) << text;
    for (const std::string& part : c.textParts) {
        EXPECT_THAT(text, HasSubstr(part));
    }
    EXPECT_EQ(broker.IsConnected(), c.staysConnected);
}

INSTANTIATE_TEST_SUITE_P(
    Logon, LogonExchangeTest,
    ::testing::Values(
        LogonCase{"OwnVersion",
                  Frame(kWelcome, 41, GetProductVersion()),
                  LogonExchange::Outcome::Accepted,
                  41,
                  {},
                  true},
        LogonCase{"NotificationsBeforeTheWelcomeArePassedOver",
                  Concat({Frame(kDebugMessage, 0, WideString(u"early")), Frame(30, 0, {}),
                          Frame(kWelcome, 42, GetProductVersion())}),
                  LogonExchange::Outcome::Accepted,
                  42,
                  {},
                  true},
        LogonCase{"OtherVersion",
                  Frame(kWelcome, 43, WideString(u"0.0.1")),
                  LogonExchange::Outcome::VersionFailed,
                  43,
                  {"don't have the same version", "the server has version 0.0.1."},
                  true},
        LogonCase{"WelcomeWithoutVersion",
                  Frame(kWelcome, 44, {}),
                  LogonExchange::Outcome::VersionFailed,
                  44,
                  {"monitored on broker.example doesn't support version matching"},
                  true},
        LogonCase{"Denied",
                  Frame(kDenied, 45, {}),
                  LogonExchange::Outcome::Error,
                  std::nullopt,
                  {"The server denied to log you on\n"},
                  true},
        LogonCase{"ThreadFailed",
                  Frame(kThreadFailed, 46, {}),
                  LogonExchange::Outcome::Error,
                  std::nullopt,
                  {"server 10.1.2.3 was unable to create a WIN32 thread"},
                  true},
        LogonCase{"NothingSent", Bytes{}, LogonExchange::Outcome::Error, std::nullopt, {}, false},
        LogonCase{"EndsMidWelcome",
                  [] {
                      // A welcome cut short by one byte, so the stream ends inside the packet.
                      Bytes welcome = Frame(kWelcome, 47, GetProductVersion());
                      welcome.resize(welcome.size() - 1);
                      return welcome;
                  }(),
                  LogonExchange::Outcome::Error,
                  std::nullopt,
                  {},
                  false},
        LogonCase{"OnlyNotifications",
                  Frame(kDebugMessage, 0, WideString(u"early")),
                  LogonExchange::Outcome::Error,
                  std::nullopt,
                  {},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends fail from the start; the error names the server and the port 7251 given to Run, not the
// 7250 the connection was built with.
TEST(LogonExchange, GreetingThatCannotGoOutNamesTheServerAndPort) {
    ScriptedBroker broker(Frame(kWelcome, 41, GetProductVersion()), true);
    LogonExchange::Result result = LogonExchange::Run(broker, WideString(u"broker.example"), 7251);
    EXPECT_EQ(result.outcome, LogonExchange::Outcome::Error);
    EXPECT_FALSE(result.clientId.has_value());
    EXPECT_THAT(result.text.ToNarrow(), HasSubstr("Could not connect to "));
    EXPECT_THAT(result.text.ToNarrow(), HasSubstr(" on broker.example:7251"));
}

}  // namespace
}  // namespace farweave
