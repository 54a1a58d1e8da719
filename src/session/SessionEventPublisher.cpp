/*
 * Keeps a list of observer pointers under one mutex and hands each published event to them in
 * subscription order, holding the lock throughout, so a publish never overlaps another publish, a
 * subscribe or an unsubscribe.
 */
#include "session/SessionEventPublisher.h"

#include <algorithm>

namespace farweave {

void SessionEventPublisher::Subscribe(SessionObserver& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Subscribing the same observer twice leaves one entry, so it hears each event once.
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) {
        observers_.push_back(&observer);
    }
}

void SessionEventPublisher::Unsubscribe(SessionObserver& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer),
                     observers_.end());
}

void SessionEventPublisher::Publish(const SessionEvent& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SessionObserver* observer : observers_) {
        observer->OnSessionEvent(event);
    }
}

}  // namespace farweave
