#pragma once

#include <cstdint>

#include "session/CommandIds.h"
#include "session/Tab.h"

namespace farweave {

class ConnectionSupervisor;
class PageSet;
class RefreshScheduler;
struct MonitorSettings;

// Whether each command is enabled and checked, for the tab a front end shows: gathers what the
// command rules look at from the pages, the settings and the session. UI thread.
class CommandStates {
  public:
    CommandStates(const PageSet& pages, const MonitorSettings& settings,
                  const RefreshScheduler& scheduler, const ConnectionSupervisor& supervisor)
        : pages_(pages), settings_(settings), scheduler_(scheduler), supervisor_(supervisor) {}

    CommandState Query(CommandId command, Tab shown) const;
    bool IsRefreshRateChecked(std::uint32_t milliseconds) const;

  private:
    const PageSet& pages_;
    const MonitorSettings& settings_;
    const RefreshScheduler& scheduler_;
    const ConnectionSupervisor& supervisor_;
};

}  // namespace farweave
