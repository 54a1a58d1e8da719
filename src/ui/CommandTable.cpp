/*
 * Holds the command table, the menu bar's tree and the toolbar's order, each a function-local
 * static built on first use and kept for the program's life. Menu and toolbar entries carry only
 * command ids; text, shortcut, icon and checkability are looked up through FindCommand, so a
 * command shown in both places reads the same in each. CommandName gives each id a fixed object
 * name and is kept in step with the table by hand. A command with null menu text, such as the
 * trace and step commands, appears on the toolbar but in no menu.
 */
#include "ui/CommandTable.h"

namespace farweave {

// Built once, on the first call; C++ runs the initialisation of a function-local static exactly
// once even if threads reach it together.
const std::vector<CommandInfo>& Commands() {
    // The checkable entries are the five refresh rates, the debug output toggle and the four
    // process filters; every other entry is a plain action.
    static const std::vector<CommandInfo> commands = {
        {kCmdChangeServer, "&Change server", "Ctrl+S", "change-server", false},
        {kCmdDisconnect, "&Disconnect", "Ctrl+D", "disconnect", false},
        {kCmdExit, "E&xit", "", nullptr, false},
        {kCmdFind, "&Find", "Ctrl+F", "find", false},
        {kCmdRefreshNow, "Refresh &now", "F5", nullptr, false},
        {kCmdRateVeryFast, "&Very fast", "", nullptr, true},
        {kCmdRateFast, "&Fast", "", nullptr, true},
        {kCmdRateNormal, "&Normal", "", nullptr, true},
        {kCmdRateSlow, "&Slow", "", nullptr, true},
        {kCmdRateVerySlow, "Very s&low", "", nullptr, true},
        {kCmdClearMessages, "C&lear message list", "Ctrl+L", "clear-list", false},
        {kCmdOutputMessages, "&Output debug messages", "Ctrl+M", nullptr, true},
        {kCmdCopyLine, "&Copy selected line to clipboard", "Ctrl+C", nullptr, false},
        {kCmdOptions, "&Options", "Ctrl+O", "options", false},
        {kCmdRefreshProcessList, "Refresh &process list", "Ctrl+P", "refresh-processes", false},
        {kCmdStartProcess, "&Start ...", "", "start-process", false},
        {kCmdStopProcess, "Sto&p", "", "stop-process", false},
        {kCmdStopAllProcesses, "Stop &all", "", "stop-all", false},
        {kCmdEnableProcess, "&Enable", "", "enable-process", false},
        {kCmdEnableAllProcesses, "Ena&ble all", "", "enable-all", false},
        {kCmdDisableProcess, "&Disable", "", "disable-process", false},
        {kCmdDisableAllProcesses, "Disab&le all", "", "disable-all", false},
        {kCmdFilterWaiting, "Filter &waiting processes", "", "filter-waiting", true},
        {kCmdFilterRunning, "Filter &running processes", "", "filter-running", true},
        {kCmdFilterCompleted, "Filter &completed processes", "", "filter-completed", true},
        {kCmdFilterFailed, "Filter &failed processes", "", "filter-failed", true},
        {kCmdAbout, "&About Monitor...", "", nullptr, false},
        {kCmdClearMessagesAndFile, nullptr, "", "clear-list-file", false},
        {kCmdTraceMode, nullptr, "", nullptr, false},
        {kCmdStepNext, nullptr, "", nullptr, false},
    };
    return commands;
}

const CommandInfo* FindCommand(int id) {
    // A linear scan in table order, so if two entries ever shared an id the first would win.
    for (const CommandInfo& command : Commands()) {
        if (command.id == id) {
            // The pointer refers into the static vector, so it stays valid for the rest of the
            // program.
            return &command;
        }
    }
    // An id not in the table gives null, which callers must check before reading any field.
    return nullptr;
}

const char* CommandName(int id) {
    // A new command needs a case here as well as a table entry; without one its name is the empty
    // string and tests or tools cannot find it by name.
    switch (id) {
        case kCmdChangeServer:
            return "ChangeServer";
        case kCmdDisconnect:
            return "Disconnect";
        case kCmdExit:
            return "Exit";
        case kCmdFind:
            return "Find";
        case kCmdRefreshNow:
            return "RefreshNow";
        case kCmdRateVeryFast:
            return "RateVeryFast";
        case kCmdRateFast:
            return "RateFast";
        case kCmdRateNormal:
            return "RateNormal";
        case kCmdRateSlow:
            return "RateSlow";
        case kCmdRateVerySlow:
            return "RateVerySlow";
        case kCmdClearMessages:
            return "ClearMessages";
        case kCmdOutputMessages:
            return "OutputMessages";
        case kCmdCopyLine:
            return "CopyLine";
        case kCmdOptions:
            return "Options";
        case kCmdRefreshProcessList:
            return "RefreshProcessList";
        case kCmdStartProcess:
            return "StartProcess";
        case kCmdStopProcess:
            return "StopProcess";
        case kCmdStopAllProcesses:
            return "StopAllProcesses";
        case kCmdEnableProcess:
            return "EnableProcess";
        case kCmdEnableAllProcesses:
            return "EnableAllProcesses";
        case kCmdDisableProcess:
            return "DisableProcess";
        case kCmdDisableAllProcesses:
            return "DisableAllProcesses";
        case kCmdFilterWaiting:
            return "FilterWaiting";
        case kCmdFilterRunning:
            return "FilterRunning";
        case kCmdFilterCompleted:
            return "FilterCompleted";
        case kCmdFilterFailed:
            return "FilterFailed";
        case kCmdAbout:
            return "About";
        case kCmdClearMessagesAndFile:
            return "ClearMessagesAndFile";
        case kCmdTraceMode:
            return "TraceMode";
        case kCmdStepNext:
            return "StepNext";
        default:
            return "";
    }
}

const std::vector<MenuNode>& MenuBar() {
    // A separator is a node with null text, id 0 and no items; a submenu has text, id 0 and items;
    // a command has null text and its id, its text coming from the command table.
    static const MenuNode separator{nullptr, 0, {}};
    // Submenus nest one level deep here: Refresh rate under View and Async Processes under
    // Processes.
    static const std::vector<MenuNode> menus = {
        {"&File",
         0,
         {{nullptr, kCmdChangeServer, {}},
          {nullptr, kCmdDisconnect, {}},
          separator,
          {nullptr, kCmdExit, {}}}},
        {"&Edit", 0, {{nullptr, kCmdFind, {}}}},
        {"&View",
         0,
         {{nullptr, kCmdRefreshNow, {}},
          {"Refresh &rate",
           0,
           {{nullptr, kCmdRateVeryFast, {}},
            {nullptr, kCmdRateFast, {}},
            {nullptr, kCmdRateNormal, {}},
            {nullptr, kCmdRateSlow, {}},
            {nullptr, kCmdRateVerySlow, {}}}},
          separator,
          {nullptr, kCmdClearMessages, {}},
          {nullptr, kCmdOutputMessages, {}},
          {nullptr, kCmdCopyLine, {}},
          separator,
          {nullptr, kCmdOptions, {}}}},
        {"&Processes",
         0,
         {{nullptr, kCmdRefreshProcessList, {}},
          {nullptr, kCmdStartProcess, {}},
          {nullptr, kCmdStopProcess, {}},
          {nullptr, kCmdStopAllProcesses, {}},
          separator,
          {nullptr, kCmdEnableProcess, {}},
          {nullptr, kCmdEnableAllProcesses, {}},
          {nullptr, kCmdDisableProcess, {}},
          {nullptr, kCmdDisableAllProcesses, {}},
          separator,
          {"As&ync Processes",
           0,
           {{nullptr, kCmdFilterWaiting, {}},
            {nullptr, kCmdFilterRunning, {}},
            {nullptr, kCmdFilterCompleted, {}},
            {nullptr, kCmdFilterFailed, {}}}}}},
        {"&Help", 0, {{nullptr, kCmdAbout, {}}}},
    };
    return menus;
}

const std::vector<int>& ToolbarLayout() {
    // Each 0 marks a separator between groups; the groups follow the menus' order, with the
    // clear-list-and-file, trace and step buttons that no menu holds.
    static const std::vector<int> layout = {
        kCmdChangeServer,
        kCmdDisconnect,
        0,
        kCmdFind,
        0,
        kCmdClearMessages,
        kCmdClearMessagesAndFile,
        0,
        kCmdRefreshProcessList,
        kCmdStartProcess,
        kCmdStopProcess,
        kCmdStopAllProcesses,
        0,
        kCmdEnableProcess,
        kCmdEnableAllProcesses,
        kCmdDisableProcess,
        kCmdDisableAllProcesses,
        0,
        kCmdOptions,
        0,
        kCmdFilterWaiting,
        kCmdFilterRunning,
        kCmdFilterCompleted,
        kCmdFilterFailed,
        0,
        kCmdTraceMode,
        kCmdStepNext,
    };
    return layout;
}

}  // namespace farweave
