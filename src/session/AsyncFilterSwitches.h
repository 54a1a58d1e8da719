#pragma once

#include "app/MonitorSettings.h"

namespace farweave {

class AsyncProcessPage;

// The asynchronous page's four display filters by number (0 waiting, 1 running, 2 error,
// 3 complete), as they are stored and toggled.
class AsyncFilterSwitches {
  public:
    explicit AsyncFilterSwitches(AsyncProcessPage& page) : page_(page) {}

    bool Shown(int filter) const;
    void Toggle(int filter);
    // Stored states that differ from the page's are toggled once.
    void Restore(const MonitorSettings& settings);
    AsyncFilterStates States() const;

  private:
    AsyncProcessPage& page_;
};

}  // namespace farweave
