#pragma once

#include <mutex>
#include <vector>

#include "session/SessionEvents.h"

namespace farweave {

// Hands each event to every subscribed observer, one event at a time: events published on
// different threads never interleave, and once Unsubscribe returns the observer is not called
// again. An observer must not call back into what publishes (that would wait on itself).
class SessionEventPublisher {
  public:
    void Subscribe(SessionObserver& observer);
    void Unsubscribe(SessionObserver& observer);
    void Publish(const SessionEvent& event) const;

  private:
    mutable std::mutex mutex_;
    std::vector<SessionObserver*> observers_;
};

}  // namespace farweave
