/*
 * Checks the status line that ConnectionStatusText builds from a ConnectionStatus, with one
 * parameterized case for each phase and failure reason. Each case sets the phase, the reason and,
 * optionally, the since and next-try times. The test's clock writes a time as t followed by its
 * seconds, so the expected texts show which time went where. A Connected status gives empty text
 * even with a next try, never-reached texts carry no time, lost ones name the time of loss, and a
 * set next try adds a closing sentence.
 */
#include <gtest/gtest.h>

#include <string>

#include "session/ConnectionStatus.h"

namespace farweave {
namespace {

using Phase = ConnectionStatus::Phase;
using Failure = TcpClient::Failure;

// Times as seconds since the epoch, so each case names them plainly.
ConnectionStatus::TimePoint At(int seconds) {
    return ConnectionStatus::TimePoint(std::chrono::seconds(seconds));
}

WideString Clock(ConnectionStatus::TimePoint at) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    // Whole seconds after a t, so At(12) shows as t12.
    return WideString::FromUtf8("t" + std::to_string(seconds));
}

struct TextCase {
    const char* name;
    Phase phase;
    Failure reason;
    int since;    // -1: none
    int nextTry;  // -1: none
    const char* text;
};

class ConnectionStatusTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConnectionStatusTextTest, NamesTheServerTheReasonAndTheTimes) {
    const TextCase& c = GetParam();
    ConnectionStatus status;
    status.phase = c.phase;
    status.server = WideString(u"broker.example");
    status.port = 7300;
    status.reason = c.reason;
    // A negative time in a case leaves the optional unset.
    if (c.since >= 0) {
        status.since = At(c.since);
    }
    if (c.nextTry >= 0) {
        status.nextTry = At(c.nextTry);
    }
    EXPECT_EQ(ConnectionStatusText(status, Clock).ToNarrow(), c.text);
}

// The lambda at the end turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Phases, ConnectionStatusTextTest,
    ::testing::Values(
        TextCase{"Connecting", Phase::Connecting, Failure::None, -1, -1,
                 "Connecting to broker.example:7300..."},
        TextCase{"Connected", Phase::Connected, Failure::None, -1, 5, ""},
        TextCase{"NeverReachedRefused", Phase::NeverReached, Failure::Refused, -1, 12,
                 "broker.example:7300 has not been reached yet: the connection was refused. "
                 "Next try at t12."},
        TextCase{"NeverReachedSilent", Phase::NeverReached, Failure::TimedOut, -1, -1,
                 "broker.example:7300 has not been reached yet: no answer within the time "
                 "limit."},
        TextCase{"NeverReachedUnknownHost", Phase::NeverReached, Failure::HostNotFound, -1, -1,
                 "broker.example:7300 has not been reached yet: the host name was not found."},
        TextCase{"LostUnreachable", Phase::Lost, Failure::Unreachable, 3, 4,
                 "The connection to broker.example:7300 was lost at t3: the host cannot be "
                 "reached. Next try at t4."},
        TextCase{"LostClosed", Phase::Lost, Failure::Closed, 3, -1,
                 "The connection to broker.example:7300 was lost at t3: the server closed the "
                 "connection."},
        TextCase{"LostOther", Phase::Lost, Failure::Other, 3, -1,
                 "The connection to broker.example:7300 was lost at t3: a network error."},
        TextCase{"SessionEnded", Phase::SessionEnded, Failure::None, 10, 70,
                 "broker.example:7300 ended this monitor's session at t10. Next try at t70."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farweave
