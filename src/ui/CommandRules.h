#pragma once

namespace farweave {

class MonitorEngine;

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

// The enable and check rule of a command, from the engine's state as it is now. hasHandler is
// false for a command whose handler is not there (it is then shown disabled). UI thread.
CommandState EvaluateCommand(MonitorEngine& engine, int id, bool hasHandler = true);

}  // namespace farweave
