/*
 * Checks the status line that ConnectionStatusText builds from a SessionStateChanged, with one
 * parameterized case for each session state and failure reason. NoConnection is split by the
 * everReached flag: a server never reached gives a has-not-been-reached text with no time, and one
 * reached before gives a lost-at text with the since time. LoggedOn, LogonRefused and
 * VersionMismatch all give empty text, whatever the next try. The test clock writes times as t and
 * the seconds, and a set next try adds a closing sentence.
 */
#include <gtest/gtest.h>

#include <string>

#include "session/SessionStateText.h"

namespace farweave {
namespace {

using State = SessionState;
using Failure = TcpClient::Failure;

// Times as seconds since the epoch, so each case names them plainly.
SessionStateChanged::TimePoint At(int seconds) {
    return SessionStateChanged::TimePoint(std::chrono::seconds(seconds));
}

WideString Clock(SessionStateChanged::TimePoint at) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    // At(70) reads as t70 in the expected text.
    return WideString::FromUtf8("t" + std::to_string(seconds));
}

struct TextCase {
    const char* name;
    State state;
    bool everReached;
    Failure reason;
    int since;    // -1: none
    int nextTry;  // -1: none
    const char* text;
};

class SessionStateTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SessionStateTextTest, NamesTheServerTheReasonAndTheTimes) {
    const TextCase& c = GetParam();
    SessionStateChanged status;
    status.state = c.state;
    // Chooses between the never-reached and lost texts when the state is NoConnection.
    status.everReached = c.everReached;
    status.server = WideString(u"broker.example");
    status.port = 7300;
    status.reason = c.reason;
    // Negative times in a case leave since or nextTry unset.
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
    States, SessionStateTextTest,
    ::testing::Values(
        TextCase{"Connecting", State::Connecting, false, Failure::None, -1, -1,
                 "Connecting to broker.example:7300..."},
        TextCase{"LoggedOn", State::LoggedOn, true, Failure::None, -1, 5, ""},
        // A box tells these; the line under the no-connection text stays empty.
        TextCase{"LogonRefused", State::LogonRefused, true, Failure::None, -1, 5, ""},
        TextCase{"VersionMismatch", State::VersionMismatch, true, Failure::None, -1, -1, ""},
        TextCase{"NeverReachedRefused", State::NoConnection, false, Failure::Refused, -1, 12,
                 "broker.example:7300 has not been reached yet: the connection was refused. "
                 "Next try at t12."},
        TextCase{"NeverReachedSilent", State::NoConnection, false, Failure::TimedOut, -1, -1,
                 "broker.example:7300 has not been reached yet: no answer within the time "
                 "limit."},
        TextCase{"NeverReachedUnknownHost", State::NoConnection, false, Failure::HostNotFound, -1,
                 -1, "broker.example:7300 has not been reached yet: the host name was not found."},
        TextCase{"LostUnreachable", State::NoConnection, true, Failure::Unreachable, 3, 4,
                 "The connection to broker.example:7300 was lost at t3: the host cannot be "
                 "reached. Next try at t4."},
        TextCase{"LostClosed", State::NoConnection, true, Failure::Closed, 3, -1,
                 "The connection to broker.example:7300 was lost at t3: the server closed the "
                 "connection."},
        TextCase{"LostOther", State::NoConnection, true, Failure::Other, 3, -1,
                 "The connection to broker.example:7300 was lost at t3: a network error."},
        TextCase{"SessionEnded", State::EndedByBroker, true, Failure::None, 10, 70,
                 "broker.example:7300 ended this monitor's session at t10. Next try at t70."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farweave
