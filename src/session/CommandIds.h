#pragma once

namespace farweave {

// Command ids of the menu, accelerators and toolbar.
enum CommandId : unsigned {
    kCmdClearMessagesAndFile = 1121,
    kCmdStopProcess = 1122,
    kCmdEnableProcess = 1123,
    kCmdDisableProcess = 1124,
    kCmdRefreshProcessList = 1125,
    kCmdStartProcess = 1126,
    kCmdStopAllProcesses = 1127,
    kCmdEnableAllProcesses = 1128,
    kCmdDisableAllProcesses = 1129,
    kCmdRefreshNow = 1150,
    kCmdRateVeryFast = 1151,
    kCmdRateFast = 1152,
    kCmdRateNormal = 1153,
    kCmdRateSlow = 1154,
    kCmdRateVerySlow = 1155,
    kCmdChangeServer = 1156,
    kCmdDisconnect = 1157,
    kCmdOptions = 1159,
    kCmdClearMessages = 1160,
    kCmdOutputMessages = 1161,
    kCmdCopyLine = 1162,
    kCmdFilterWaiting = 1347,
    kCmdFilterRunning = 1348,
    kCmdFilterCompleted = 1349,
    kCmdFilterFailed = 1350,
    kCmdTraceMode = 1379,
    kCmdStepNext = 1380,
    kCmdFind = 57636,
    kCmdAbout = 57664,
    kCmdExit = 57665,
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

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

}  // namespace farweave
