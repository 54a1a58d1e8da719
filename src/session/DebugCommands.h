#pragma once

#include "pages/DebugMessagePage.h"

namespace farweave {

class MonitorEngine;

// The debug page's commands and the applying of the messages the event thread queued, by the
// engine's debug settings. UI thread only.
class DebugCommands {
  public:
    explicit DebugCommands(MonitorEngine& engine) : engine_(engine) {}

    void Drain();
    void Clear();
    void ClearWithFile();
    void ToggleDisplay();

  private:
    DebugMessagePage::Settings PageSettings() const;

    MonitorEngine& engine_;
};

}  // namespace farweave
