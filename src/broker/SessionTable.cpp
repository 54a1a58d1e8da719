/*
 * Keeps sessions in a vector in the order they were added and finds them by client id with linear
 * searches. When two share an id, the first one added is the one found and removed.
 */
#include "broker/SessionTable.h"

#include <algorithm>

namespace farweave {

// The returned reference lasts only until the next Add or Remove, either of which may move the
// vector's elements.
MonitorSession& SessionTable::Add(MonitorSession session) {
    sessions_.push_back(std::move(session));
    return sessions_.back();
}

MonitorSession* SessionTable::Find(std::int32_t clientId) {
    const auto it =
        std::find_if(sessions_.begin(), sessions_.end(),
                     [clientId](const MonitorSession& s) { return s.clientId == clientId; });
    return it == sessions_.end() ? nullptr : &*it;
}

const MonitorSession* SessionTable::Find(std::int32_t clientId) const {
    const auto it =
        std::find_if(sessions_.begin(), sessions_.end(),
                     [clientId](const MonitorSession& s) { return s.clientId == clientId; });
    return it == sessions_.end() ? nullptr : &*it;
}

bool SessionTable::Remove(std::int32_t clientId) {
    const auto it =
        std::find_if(sessions_.begin(), sessions_.end(),
                     [clientId](const MonitorSession& s) { return s.clientId == clientId; });
    if (it == sessions_.end()) {
        return false;
    }
    sessions_.erase(it);
    return true;
}

// Counts one read at index 0 and its bytes, truncated to 32 bits, at index 2; an unknown client id
// is ignored. CountWritten does the same at indices 1 and 3.
void SessionTable::CountRead(std::int32_t clientId, std::uint64_t bytes) {
    if (MonitorSession* session = Find(clientId)) {
        session->counters[0] += 1;
        session->counters[2] += static_cast<std::uint32_t>(bytes);
    }
}

void SessionTable::CountWritten(std::int32_t clientId, std::uint64_t bytes) {
    if (MonitorSession* session = Find(clientId)) {
        session->counters[1] += 1;
        session->counters[3] += static_cast<std::uint32_t>(bytes);
    }
}

}  // namespace farweave
