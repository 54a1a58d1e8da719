#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "session/CommandIds.h"
#include "transport/TcpClient.h"
#include "values/WideString.h"

namespace farweave {

// What happens in a session with a broker, as the engine tells every front end. Each front end
// words it its own way (the window as titles, status texts and boxes; the console as lines and
// exit codes; the exporter as metrics); none learns what happened from a display text.

enum class SessionState {
    Connecting,       // the first try since start-up or Change server is under way
    LoggedOn,         // logged on; the refresh cycles run
    NoConnection,     // the broker cannot be reached (never since start-up, or lost)
    LogonRefused,     // the broker answered the logon and refused it
    VersionMismatch,  // the broker speaks a version this monitor does not; nothing tries again
    EndedByBroker,    // the broker ended this monitor's session
};

struct SessionStateChanged {
    using TimePoint = std::chrono::system_clock::time_point;

    SessionState state = SessionState::Connecting;
    WideString server;
    int port = 0;
    // NoConnection: why the last try failed, and whether any logon reached the broker since
    // start-up or Change server (the connection was lost rather than never made).
    TcpClient::Failure reason = TcpClient::Failure::None;
    bool everReached = false;
    // When the loss or the end was first seen (NoConnection after a logon, EndedByBroker).
    std::optional<TimePoint> since;
    // When the next try comes; none when nothing tries by itself.
    std::optional<TimePoint> nextTry;
    // LogonRefused: the broker's reason; VersionMismatch: the version the broker gave.
    WideString brokerText;
};

// How one refresh cycle went.
struct RefreshReport {
    std::chrono::steady_clock::duration duration{};
    std::uint64_t requests = 0;
    // Connected at its start, and every request went out and was answered.
    bool answered = false;
    // The most requests that awaited their replies at once.
    std::uint64_t mostOutstanding = 0;
};

struct RefreshCompleted {
    RefreshReport report;
};

// What holds the main connection during an exchange.
enum class ExchangeKind { Refresh, Command, ChangeServer, SessionEnd };

struct ExchangeStarted {
    ExchangeKind kind = ExchangeKind::Refresh;
};

struct ExchangeEnded {
    ExchangeKind kind = ExchangeKind::Refresh;
};

// A command refused because another exchange held the main connection.
struct CommandRefused {
    CommandId command = kCmdRefreshNow;
};

// A long exchange under way: replies received of the requests known so far. (0, 0): it ended.
struct ExchangeProgress {
    std::uint64_t answered = 0;
    std::uint64_t requests = 0;
};

using SessionEvent = std::variant<SessionStateChanged, RefreshCompleted, ExchangeStarted,
                                  ExchangeEnded, CommandRefused, ExchangeProgress>;

// A front end's ear on the engine. Called on the engine thread where the event happened, in the
// order the events happened; an observer hands the event to its own thread and never blocks.
class SessionObserver {
  public:
    virtual ~SessionObserver() = default;
    virtual void OnSessionEvent(const SessionEvent& event) = 0;
};

}  // namespace farweave
