#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "transport/TcpClient.h"
#include "values/WideString.h"

namespace farweave {

// Where the session with the broker stands, as the engine tells every front end. The front end
// words it (ConnectionStatusText) and shows it beside the no-connection text.
struct ConnectionStatus {
    enum class Phase {
        Connecting,  // the first try since start-up or Change server is under way
        Connected,
        NeverReached,  // no try has logged on since start-up or Change server
        Lost,          // the broker was there and went away
        SessionEnded,  // the broker ended this monitor's session
    };
    using TimePoint = std::chrono::system_clock::time_point;

    Phase phase = Phase::Connecting;
    WideString server;
    int port = 0;
    // Why the last try failed (NeverReached, Lost).
    TcpClient::Failure reason = TcpClient::Failure::None;
    // When the loss or the end was first seen (Lost, SessionEnded).
    std::optional<TimePoint> since;
    // When the next try comes; none when nothing tries by itself.
    std::optional<TimePoint> nextTry;
};

// The line under the no-connection text; clockText writes a time of day.
WideString ConnectionStatusText(
    const ConnectionStatus& status,
    const std::function<WideString(ConnectionStatus::TimePoint)>& clockText);

}  // namespace farweave
