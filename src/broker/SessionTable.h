/*
 * Holds the monitor sessions in one vector searched by client id. All exposes that vector, so
 * pointers from Find last only until it next changes.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "broker/MonitorSession.h"

namespace farweave {

// The real monitor sessions, in the order they logged on.
class SessionTable {
  public:
    MonitorSession& Add(MonitorSession session);
    MonitorSession* Find(std::int32_t clientId);
    const MonitorSession* Find(std::int32_t clientId) const;
    bool Remove(std::int32_t clientId);
    void Clear() { sessions_.clear(); }

    // Callers may edit or reorder sessions through this reference, and Find then sees the changed
    // order.
    std::vector<MonitorSession>& All() { return sessions_; }
    const std::vector<MonitorSession>& All() const { return sessions_; }

    void CountRead(std::int32_t clientId, std::uint64_t bytes);
    void CountWritten(std::int32_t clientId, std::uint64_t bytes);

  private:
    std::vector<MonitorSession> sessions_;
};

}  // namespace farweave
