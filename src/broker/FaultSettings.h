#pragma once

#include <cstdint>

namespace farweave {

// How the broker answers a new session's greeting of -1.
enum class LogonFault {
    kNone,                   // welcome with the version text
    kDeny,                   // messageType 29
    kRefuse,                 // messageType 11
    kWelcomeWithoutVersion,  // welcome with an empty body
    kWrongVersion,           // welcome with another version text
    kCloseAfterGreeting,     // the connection is closed without a reply
    kHang                    // nothing is ever sent on the connection
};

// What becomes of a packet the broker sends.
enum class FrameFault {
    kNone,
    kGarbage,   // bytes that are no packet (a wrong magic)
    kOversized  // a header announcing a body above the receivers' bound, and no body
};

// Faults for tests and demonstrations; every one can be changed while the broker runs.
struct FaultSettings {
    LogonFault logon = LogonFault::kNone;
    bool hangRequests = false;       // requests are read but never answered
    bool alternativeMagic = false;   // every packet sent carries "RUDI"
    bool ansiStrings = false;        // strings with format tag 0 (8-bit, Windows-1252)
    bool legacyTimeFields = false;   // time fields with format tag 0 (days and seconds)
    bool oldRecordVersions = false;  // client and periodic records of versions 0, 1 and 2 mixed
    FrameFault replyFrames = FrameFault::kNone;
    FrameFault notificationFrames = FrameFault::kNone;
    // World milliseconds after its welcome at which a monitor's session is ended with
    // messageType 30, or its notification connection dropped without notice; -1: never.
    std::int64_t endSessionAfterMs = -1;
    std::int64_t dropNotificationsAfterMs = -1;
};

}  // namespace farweave

#include <string>
#include <string_view>
#include <vector>

namespace farweave {

// Sets the fault a command line or console names ("deny", "rudi", "old-records", ...); "none"
// clears them all. False for a name that is none of FaultNames().
bool ApplyFaultName(std::string_view name, FaultSettings& faults);
std::vector<std::string> FaultNames();

}  // namespace farweave
