/*
 * Maps filter numbers 0 to 3 onto the asynchronous page's four show/hide switches, and reads,
 * flips and restores them. The page only offers toggles, so Restore compares each stored state
 * with Shown and calls Toggle only where they differ.
 */
#include "session/AsyncFilterSwitches.h"

#include "pages/AsyncProcessPage.h"

namespace farweave {

bool AsyncFilterSwitches::Shown(int filter) const {
    // Any number other than 0, 1 or 2, including negatives and values above 3, reads the complete
    // filter.
    switch (filter) {
        case 0:
            return page_.ShowsWaiting();
        case 1:
            return page_.ShowsRunning();
        case 2:
            return page_.ShowsError();
        default:
            return page_.ShowsComplete();
    }
}

void AsyncFilterSwitches::Toggle(int filter) {
    switch (filter) {
        case 0:
            page_.ToggleWaiting();
            break;
        case 1:
            page_.ToggleRunning();
            break;
        case 2:
            page_.ToggleError();
            break;
        default:
            page_.ToggleComplete();
            break;
    }
}

void AsyncFilterSwitches::Restore(const MonitorSettings& settings) {
    // The order matches the filter numbers, so stored[i] belongs to filter i.
    const std::int32_t stored[4] = {settings.WaitFilter, settings.RunFilter, settings.ErrorFilter,
                                    settings.CompleteFilter};
    for (int filter = 0; filter < 4; ++filter) {
        // Only -1 (nothing stored) and 1 leave a filter on; any other value turns it off.
        bool shown = stored[filter] == -1 || stored[filter] == 1;
        // A blind Toggle would invert a filter that already matches. For example, a stored 0 while
        // the page shows waiting gives false != true, so waiting is toggled off once.
        if (shown != Shown(filter)) {
            Toggle(filter);
        }
    }
}

AsyncFilterStates AsyncFilterSwitches::States() const {
    AsyncFilterStates states;
    states.waiting = page_.ShowsWaiting();
    states.running = page_.ShowsRunning();
    states.error = page_.ShowsError();
    states.complete = page_.ShowsComplete();
    return states;
}

}  // namespace farweave
