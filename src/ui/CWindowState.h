#pragma once

#include "session/KeptWindowState.h"

namespace farweave {

// The main window's own stored state: its normal rectangle, which the frame keeps current from
// the window, and the client list's sort, read when the engine loads the settings and handed
// back when it saves them. UI thread only.
class CWindowState final : public KeptWindowState {};

}  // namespace farweave
