#pragma once

#include "app/StringId.h"

namespace farweave {

// Command ids of the menu, accelerators and toolbar. A command's id is that of its prompt in
// the string table, the status-line text and tool tip shown for it.
enum CommandId : unsigned {
    kCmdClearMessagesAndFile = StringId::ClearMessagesAndFilePrompt,
    kCmdStopProcess = StringId::StopProcessPrompt,
    kCmdEnableProcess = StringId::EnableProcessPrompt,
    kCmdDisableProcess = StringId::DisableProcessPrompt,
    kCmdRefreshProcessList = StringId::RefreshProcessListPrompt,
    kCmdStartProcess = StringId::StartProcessPrompt,
    kCmdStopAllProcesses = StringId::StopAllProcessesPrompt,
    kCmdEnableAllProcesses = StringId::EnableAllProcessesPrompt,
    kCmdDisableAllProcesses = StringId::DisableAllProcessesPrompt,
    kCmdRefreshNow = StringId::RefreshNowPrompt,
    kCmdRateVeryFast = StringId::RateVeryFastPrompt,
    kCmdRateFast = StringId::RateFastPrompt,
    kCmdRateNormal = StringId::RateNormalPrompt,
    kCmdRateSlow = StringId::RateSlowPrompt,
    kCmdRateVerySlow = StringId::RateVerySlowPrompt,
    kCmdChangeServer = StringId::ChangeServerPrompt,
    kCmdDisconnect = StringId::DisconnectPrompt,
    kCmdOptions = StringId::OptionsPrompt,
    kCmdClearMessages = StringId::ClearMessagesPrompt,
    kCmdOutputMessages = StringId::OutputMessagesPrompt,
    kCmdCopyLine = StringId::CopyLinePrompt,
    kCmdFilterWaiting = StringId::FilterWaitingPrompt,
    kCmdFilterRunning = StringId::FilterRunningPrompt,
    kCmdFilterCompleted = StringId::FilterCompletedPrompt,
    kCmdFilterFailed = StringId::FilterFailedPrompt,
    kCmdTraceMode = StringId::TraceModePrompt,
    kCmdStepNext = StringId::StepNextPrompt,
    kCmdFind = StringId::FindPrompt,
    kCmdAbout = StringId::AboutPrompt,
    kCmdExit = StringId::ExitPrompt,
};

// The refresh interval each rate command sets, in milliseconds.
constexpr unsigned RefreshRateOf(unsigned command) {
    switch (command) {
        case kCmdRateVeryFast:
            return 5000;
        case kCmdRateFast:
            return 10000;
        case kCmdRateNormal:
            return 60000;
        case kCmdRateSlow:
            return 300000;
        case kCmdRateVerySlow:
            return 600000;
        default:
            return 0;
    }
}

// The status text of a command refused because another exchange held the main connection: the
// process commands name the periodic list, the others the client list.
constexpr unsigned BusyTextOf(CommandId command) {
    switch (command) {
        case kCmdStopProcess:
        case kCmdEnableProcess:
        case kCmdDisableProcess:
        case kCmdRefreshProcessList:
        case kCmdStartProcess:
        case kCmdStopAllProcesses:
        case kCmdEnableAllProcesses:
        case kCmdDisableAllProcesses:
        case kCmdFilterWaiting:
        case kCmdFilterRunning:
        case kCmdFilterCompleted:
        case kCmdFilterFailed:
            return StringId::CannotRefreshPeriodicList;
        default:
            return StringId::CannotRefreshClientList;
    }
}

// Which of the asynchronous list's four show/hide switches a filter command flips.
constexpr int AsyncFilterOf(CommandId command) {
    switch (command) {
        case kCmdFilterWaiting:
            return 0;
        case kCmdFilterRunning:
            return 1;
        case kCmdFilterFailed:
            return 2;
        default:
            return 3;
    }
}

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

}  // namespace farweave
