#pragma once

#include <atomic>
#include <mutex>

#include "session/SessionEvents.h"

namespace farweave {

class ConnectionSupervisor;
class ExchangeSite;
class PageSet;
class SessionEventPublisher;
class ViewHost;

// One refresh cycle of the client, periodic and asynchronous pages under a claim already held,
// and how the last one went.
class RefreshCycle {
  public:
    RefreshCycle(ExchangeSite& site, PageSet& pages, ViewHost& host,
                 ConnectionSupervisor& supervisor, SessionEventPublisher& events)
        : site_(site), pages_(pages), host_(host), supervisor_(supervisor), events_(events) {}

    // connectTried: taking the claim already tried to connect; the cycle does not try again.
    void Run(bool connectTried);
    // Set before Cycles counts the cycle and RefreshCompleted tells it.
    RefreshReport Last() const;
    // Cycles that ran, by any thread (the start-up cycle among them).
    int Cycles() const { return cycles_.load(); }

  private:
    ExchangeSite& site_;
    PageSet& pages_;
    ViewHost& host_;
    ConnectionSupervisor& supervisor_;
    SessionEventPublisher& events_;
    mutable std::mutex mutex_;
    RefreshReport last_;
    std::atomic<int> cycles_{0};
};

}  // namespace farweave
