#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pages/RefreshQuery.h"
#include "pages/RequestChannel.h"

namespace farweave {

// A page that the refresh cycle asks the broker for: its requests run on a worker, and what
// they brought goes into the rows on the UI thread, so the cycle is one loop over its pages.
class RefreshingPage {
  public:
    // Runs on the UI thread; true when everything the page asked for arrived.
    using Applier = std::function<bool()>;

    // One refresh of the page in two halves: the query, run by whoever drives the channel
    // (alone or together with other pages' queries), then what it brought made ready to apply.
    class Refresh {
      public:
        virtual ~Refresh() = default;
        virtual RefreshQuery& Query() = 0;
        // Runs on a worker once the query ran. connected: the channel was connected when the
        // query began; false: nothing was asked, and the rows stay.
        virtual Applier Finish(RequestChannel& channel, bool connected) = 0;
    };

    virtual ~RefreshingPage() = default;
    // pipelined: the channel keeps several requests in flight, so the query may ask in waves.
    virtual std::unique_ptr<Refresh> BeginRefresh(std::int32_t clientId, bool pipelined) = 0;

    // Runs on a worker: the page's requests of one refresh cycle.
    virtual Applier FetchRefresh(RequestChannel& channel, std::int32_t clientId) {
        std::unique_ptr<Refresh> refresh = BeginRefresh(clientId, channel.PipelineDepth() > 1);
        const bool connected = channel.IsConnected();
        if (connected) {
            RefreshQuery* query = &refresh->Query();
            channel.RunQueries({&query, 1});
        }
        return refresh->Finish(channel, connected);
    }
};

}  // namespace farweave
