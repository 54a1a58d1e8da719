#include "session/CommandRules.h"

namespace farweave {

// Decides a command's enabled and checked flags from the Context alone, reading no window or
// session state, so the same answer comes for the same inputs.
CommandState CommandRules::Query(CommandId command, const Context& context) {
    const Tab tab = context.tab;
    // Both process tabs share the list refresh and the stop command.
    const bool processTab = tab == Tab::Periodic || tab == Tab::Async;
    switch (command) {
        case kCmdRefreshNow:
        case kCmdChangeServer:
        case kCmdOptions:
        case kCmdAbout:
        case kCmdExit:
            return {true, false};
        case kCmdRateVeryFast:
        case kCmdRateFast:
        case kCmdRateNormal:
        case kCmdRateSlow:
        case kCmdRateVerySlow:
            // A rate command is checked only when the scheduler's rate equals its interval. A rate
            // of 60000 checks Normal alone, and a rate such as 30000 checks none.
            return {true, context.refreshRate == RefreshRateOf(command)};
        case kCmdDisconnect:
            // Disconnect also needs the clients tab, and a selected client that is not the monitor
            // itself.
            return {tab == Tab::Clients && context.canDisconnect, false};
        case kCmdFind:
        case kCmdClearMessages:
            return {tab == Tab::Debug, false};
        case kCmdClearMessagesAndFile:
            return {tab == Tab::Debug && context.outputToFile, false};
        case kCmdOutputMessages:
            return {true, context.displayMessages};
        case kCmdCopyLine:
            return {tab == Tab::Debug && context.rowSelected, false};
        case kCmdRefreshProcessList:
            return {processTab, false};
        case kCmdStopProcess:
            return {processTab && context.rowSelected, false};
        // These act on the whole periodic list, so no selected row is needed.
        case kCmdStartProcess:
        case kCmdStopAllProcesses:
        case kCmdEnableAllProcesses:
        case kCmdDisableAllProcesses:
            return {tab == Tab::Periodic, false};
        case kCmdEnableProcess:
        case kCmdDisableProcess:
            return {tab == Tab::Periodic && context.rowSelected, false};
        // Filter commands are enabled on the async tab only, and their check mirrors the page's
        // switch. Failed maps to showsError.
        case kCmdFilterWaiting:
            return {tab == Tab::Async, context.showsWaiting};
        case kCmdFilterRunning:
            return {tab == Tab::Async, context.showsRunning};
        case kCmdFilterCompleted:
            return {tab == Tab::Async, context.showsComplete};
        case kCmdFilterFailed:
            return {tab == Tab::Async, context.showsError};
        default:
            // Trace mode, step, and anything without a handler stay disabled.
            return {false, false};
    }
}

}  // namespace farweave
