#include "session/CommandStates.h"

#include "app/MonitorSettings.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "session/CommandRules.h"
#include "session/ConnectionSupervisor.h"
#include "session/PageSet.h"
#include "session/RefreshScheduler.h"

namespace farweave {

// Gathers a fresh Context on every call from the live pages, settings, scheduler and supervisor,
// then leaves the decision to CommandRules.
CommandState CommandStates::Query(CommandId command, Tab shown) const {
    CommandRules::Context context;
    context.tab = shown;
    const ListPage* page = pages_.Page(shown);
    // A tab with no page counts as having no selected row.
    context.rowSelected = page != nullptr && page->SelectedCount() > 0;
    // The monitor's own client id is passed so the client page can rule out disconnecting itself.
    context.canDisconnect = pages_.Clients().CanDisconnect(supervisor_.ClientId());
    // Settings flags are integers, and any nonzero value counts as on.
    context.outputToFile = settings_.OutputToFile != 0;
    context.displayMessages = settings_.DisplayMessages != 0;
    context.refreshRate = scheduler_.Rate();
    const AsyncProcessPage& async = pages_.Async();
    context.showsWaiting = async.ShowsWaiting();
    context.showsRunning = async.ShowsRunning();
    context.showsComplete = async.ShowsComplete();
    context.showsError = async.ShowsError();
    return CommandRules::Query(command, context);
}

bool CommandStates::IsRefreshRateChecked(std::uint32_t milliseconds) const {
    // Uses the same equality test as the rate rules, so 10000 is checked only while the rate is
    // exactly 10000.
    return scheduler_.Rate() == milliseconds;
}

}  // namespace farweave
