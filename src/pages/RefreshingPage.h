#pragma once

#include <cstdint>
#include <functional>

#include "pages/RequestChannel.h"

namespace farweave {

// A page that the refresh cycle asks the broker for: its requests run on a worker, and what
// they brought goes into the rows on the UI thread, so the cycle is one loop over its pages.
class RefreshingPage {
  public:
    // Runs on the UI thread; true when everything the page asked for arrived.
    using Applier = std::function<bool()>;

    virtual ~RefreshingPage() = default;
    // Runs on a worker: the page's requests of one refresh cycle.
    virtual Applier FetchRefresh(RequestChannel& channel, std::int32_t clientId) = 0;
};

}  // namespace farweave
