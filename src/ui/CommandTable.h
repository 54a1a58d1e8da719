#pragma once

#include <vector>

namespace farweave {

// The monitor's commands, by the ids their prompts carry in the string table.
enum CommandId : int {
    kCmdClearWithFile = 1121,
    kCmdStopProcess = 1122,
    kCmdEnableProcess = 1123,
    kCmdDisableProcess = 1124,
    kCmdRefreshProcesses = 1125,
    kCmdStartProcess = 1126,
    kCmdStopAll = 1127,
    kCmdEnableAll = 1128,
    kCmdDisableAll = 1129,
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

// One command: its menu text (with its "&" access key; null for a toolbar-only command), the
// shortcut shown beside it and bound as an accelerator, and its toolbar image.
struct CommandInfo {
    int id;
    const char* menuText;
    const char* shortcut;  // "" for none
    const char* icon;      // resource name under ":/icons/", null for none
    bool checkable;
};

// A menu entry: a command, a separator (id 0, no text) or a submenu (text and items).
struct MenuNode {
    const char* text;
    int id;
    std::vector<MenuNode> items;
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(int id);
// The menu bar's menus in order.
const std::vector<MenuNode>& MenuBar();
// The toolbar's buttons in order; 0 stands for a separator.
const std::vector<int>& ToolbarLayout();
// The refresh rate a rate command chooses, 0 for any other command.
unsigned RateOfCommand(int id);

}  // namespace farweave
