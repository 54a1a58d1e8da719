#pragma once

#include <functional>

#include "session/SessionEvents.h"
#include "values/WideString.h"

namespace farweave {

// The line under the no-connection text for a session state (empty while logged on, and for the
// states a box tells); clockText writes a time of day.
WideString ConnectionStatusText(
    const SessionStateChanged& status,
    const std::function<WideString(SessionStateChanged::TimePoint)>& clockText);

}  // namespace farweave
