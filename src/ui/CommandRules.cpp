/*
 * Decides for each command id whether its menu item is enabled and whether it is checked, from the
 * engine's settings, the active tab and the selection on that tab's page. A command without a
 * handler gets the default state before any engine state is read.
 */
#include "ui/CommandRules.h"

#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/MonitorEngine.h"
#include "ui/CommandTable.h"

namespace farweave {

namespace {

// The values ActiveTab holds, matched below with the client, debug, periodic and async pages.
constexpr int kClientTab = 0;
constexpr int kDebugTab = 1;
constexpr int kPeriodicTab = 2;
constexpr int kAsyncTab = 3;

// Checked defaults to false, so most commands set only the enabled state.
CommandState Enabled(bool enabled, bool checked = false) {
    return CommandState{enabled, checked};
}

}  // namespace

CommandState EvaluateCommand(MonitorEngine& engine, int id, bool hasHandler) {
    if (!hasHandler) {
        return {};
    }
    const MonitorSettings& settings = engine.Settings();
    int tab = settings.ActiveTab;
    switch (id) {
        case kCmdRefreshNow:
        case kCmdChangeServer:
        case kCmdExit:
        case kCmdAbout:
        case kCmdOptions:
            return Enabled(true);
        case kCmdRateVeryFast:
        case kCmdRateFast:
        case kCmdRateNormal:
        case kCmdRateSlow:
        case kCmdRateVerySlow:
            // Each rate command is checked when the engine's refresh rate is the one RateOfCommand
            // maps it to.
            return Enabled(true, engine.IsRefreshRateChecked(RateOfCommand(id)));
        case kCmdDisconnect:
            // Needs the client tab and the client list allowing a disconnect for the engine's own
            // client id.
            return Enabled(tab == kClientTab && engine.Clients().CanDisconnect(engine.ClientId()));
        case kCmdFind:
        case kCmdClearMessages:
            return Enabled(tab == kDebugTab);
        case kCmdClearWithFile:
            // Also needs output to a file turned on.
            return Enabled(tab == kDebugTab && settings.OutputToFile != 0);
        case kCmdOutputMessages:
            // Always enabled; checked while messages are displayed.
            return Enabled(true, settings.DisplayMessages != 0);
        case kCmdCopyLine:
            return Enabled(tab == kDebugTab && engine.Debug().SelectedRow().has_value());
        case kCmdRefreshProcesses:
            // Follows the engine alone, whatever tab is shown.
            return Enabled(engine.CanRunPeriodicCommand());
        case kCmdStartProcess:
        case kCmdStopAll:
        case kCmdEnableAll:
        case kCmdDisableAll:
            return Enabled(tab == kPeriodicTab);
        case kCmdStopProcess:
            // Works on either process tab, needing a selected row on the one shown.
            return Enabled((tab == kPeriodicTab && engine.Periodic().SelectedRow().has_value()) ||
                           (tab == kAsyncTab && engine.Async().SelectedRow().has_value()));
        case kCmdEnableProcess:
        case kCmdDisableProcess:
            return Enabled(tab == kPeriodicTab && engine.Periodic().SelectedRow().has_value());
        case kCmdFilterWaiting:
            // The four filters are enabled only on the async tab, but their checks follow the
            // page's filter state wherever the user is.
            return Enabled(tab == kAsyncTab, engine.Async().ShowsWaiting());
        case kCmdFilterRunning:
            return Enabled(tab == kAsyncTab, engine.Async().ShowsRunning());
        case kCmdFilterCompleted:
            return Enabled(tab == kAsyncTab, engine.Async().ShowsComplete());
        case kCmdFilterFailed:
            return Enabled(tab == kAsyncTab, engine.Async().ShowsError());
        default:
            // 1379, 1380 and anything unknown: no handler.
            return {};
    }
}

}  // namespace farweave
