/*
 * Maps each fault name from the console or command line to a function that sets one field of
 * FaultSettings and leaves the others as they are. Names can therefore be applied one after
 * another to combine faults. 'none' instead resets every field to its default, including the timed
 * session ends. ApplyFaultName uses the first entry whose name matches exactly, and FaultNames
 * lists the names in table order.
 */
#include "broker/FaultSettings.h"

namespace farweave {

namespace {

struct NamedFault {
    const char* name;
    void (*apply)(FaultSettings&);
};

const NamedFault kFaults[] = {
    {"none", [](FaultSettings& f) { f = FaultSettings{}; }},
    {"deny", [](FaultSettings& f) { f.logon = LogonFault::kDeny; }},
    {"refuse", [](FaultSettings& f) { f.logon = LogonFault::kRefuse; }},
    {"no-version", [](FaultSettings& f) { f.logon = LogonFault::kWelcomeWithoutVersion; }},
    {"wrong-version", [](FaultSettings& f) { f.logon = LogonFault::kWrongVersion; }},
    {"close-after-greeting", [](FaultSettings& f) { f.logon = LogonFault::kCloseAfterGreeting; }},
    {"hang", [](FaultSettings& f) { f.logon = LogonFault::kHang; }},
    {"hang-requests", [](FaultSettings& f) { f.hangRequests = true; }},
    {"rudi", [](FaultSettings& f) { f.alternativeMagic = true; }},
    {"ansi-strings", [](FaultSettings& f) { f.ansiStrings = true; }},
    {"legacy-times", [](FaultSettings& f) { f.legacyTimeFields = true; }},
    {"old-records", [](FaultSettings& f) { f.oldRecordVersions = true; }},
    {"garbage-replies", [](FaultSettings& f) { f.replyFrames = FrameFault::kGarbage; }},
    {"oversized-replies", [](FaultSettings& f) { f.replyFrames = FrameFault::kOversized; }},
    {"garbage-notifications",
     [](FaultSettings& f) { f.notificationFrames = FrameFault::kGarbage; }},
    {"oversized-notifications",
     [](FaultSettings& f) { f.notificationFrames = FrameFault::kOversized; }},
};

}  // namespace

bool ApplyFaultName(std::string_view name, FaultSettings& faults) {
    for (const NamedFault& fault : kFaults) {
        // The comparison is exact and case-sensitive, so 'Deny' is unknown.
        if (name == fault.name) {
            fault.apply(faults);
            return true;
        }
    }
    return false;
}

std::vector<std::string> FaultNames() {
    std::vector<std::string> names;
    for (const NamedFault& fault : kFaults) {
        // This order is the order the help text shows.
        names.emplace_back(fault.name);
    }
    return names;
}

}  // namespace farweave
