/*
 * Turns a ConnectionStatus into the line under the no-connection text. A string template is chosen
 * by phase and filled with server, port, reason and time. A next-try time, when present, is
 * appended after a space. Times are written by the caller's clockText.
 */
#include "session/ConnectionStatus.h"

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// Gives a string id for each failure kind. None and Other have no wording of their own and share
// the generic reason.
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
    const ConnectionStatus& status,
    const std::function<WideString(ConnectionStatus::TimePoint)>& clockText) {
    using Phase = ConnectionStatus::Phase;
    // The reason and the since time are worked out before the switch for every phase, even those
    // whose template uses neither.
    const WideString reason = LoadProductString(ReasonId(status.reason));
    const WideString since =
        status.since ? clockText(*status.since) : clockText(std::chrono::system_clock::now());
    WideString text;
    switch (status.phase) {
        // Connected and Connecting return early, so they never get a next-try suffix.
        case Phase::Connected:
            return text;
        case Phase::Connecting:
            return FormatText(LoadProductString(StringId::ConnectingTo), status.server,
                              status.port);
        case Phase::NeverReached:
            text = FormatText(LoadProductString(StringId::NeverReached), status.server, status.port,
                              reason);
            break;
        case Phase::Lost:
            text = FormatText(LoadProductString(StringId::LostAt), status.server, status.port,
                              since, reason);
            break;
        case Phase::SessionEnded:
            text = FormatText(LoadProductString(StringId::SessionEndedAt), status.server,
                              status.port, since);
            break;
    }
    // Only NeverReached, Lost and SessionEnded reach this point. For example, Lost with a next try
    // gives the lost text, a space, then the next-try text.
    if (status.nextTry) {
        text.Append(WideString(u" "));
        text.Append(FormatText(LoadProductString(StringId::NextTryAt), clockText(*status.nextTry)));
    }
    return text;
}

}  // namespace farweave
