/*
 * Turns a session state into the status line under the no-connection text. The failure reason is
 * mapped to a product string, and the caller's clockText writes the loss or end time and the next
 * try. LoggedOn and the states a box reports give an empty line.
 */
#include "session/SessionStateText.h"

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// None and Other share the generic reason text, as does any value outside the listed cases.
unsigned ReasonId(TcpClient::Failure reason) {
    switch (reason) {
        case TcpClient::Failure::Refused:
            return StringId::ReasonRefused;
        case TcpClient::Failure::TimedOut:
            return StringId::ReasonTimedOut;
        case TcpClient::Failure::Closed:
            return StringId::ReasonClosed;
        case TcpClient::Failure::HostNotFound:
            return StringId::ReasonHostNotFound;
        case TcpClient::Failure::Unreachable:
            return StringId::ReasonUnreachable;
        case TcpClient::Failure::None:
        case TcpClient::Failure::Other:
            break;
    }
    return StringId::ReasonOther;
}

}  // namespace

WideString ConnectionStatusText(
    const SessionStateChanged& status,
    const std::function<WideString(SessionStateChanged::TimePoint)>& clockText) {
    const WideString reason = LoadProductString(ReasonId(status.reason));
    // Without a recorded since, the current time is written, so a loss or end seen just now still
    // shows a time.
    const WideString since =
        status.since ? clockText(*status.since) : clockText(std::chrono::system_clock::now());
    WideString text;
    switch (status.state) {
        case SessionState::LoggedOn:
        case SessionState::LogonRefused:
        case SessionState::VersionMismatch:
            // These states return before the next-try suffix, so they stay empty even when nextTry
            // is set.
            return text;
        case SessionState::Connecting:
            return FormatText(LoadProductString(StringId::ConnectingTo), status.server,
                              status.port);
        case SessionState::NoConnection:
            text = status.everReached ? FormatText(LoadProductString(StringId::LostAt),
                                                   status.server, status.port, since, reason)
                                      : FormatText(LoadProductString(StringId::NeverReached),
                                                   status.server, status.port, reason);
            break;
        case SessionState::EndedByBroker:
            text = FormatText(LoadProductString(StringId::SessionEndedAt), status.server,
                              status.port, since);
            break;
    }
    // Only NoConnection and EndedByBroker reach here, because Connecting returned above. Their
    // text gets the next try appended after a space.
    if (status.nextTry) {
        text.Append(WideString(u" "));
        text.Append(FormatText(LoadProductString(StringId::NextTryAt), clockText(*status.nextTry)));
    }
    return text;
}

}  // namespace farweave
