#pragma once

#include "pages/DebugMessagePage.h"

namespace farweave {

struct MonitorSettings;
class ViewHost;

// The debug page's commands and the applying of the messages the event thread queued, by the
// session's debug settings. UI thread only.
class DebugCommands {
  public:
    DebugCommands(DebugMessagePage& page, MonitorSettings& settings, ViewHost& host)
        : page_(page), settings_(settings), host_(host) {}

    void Drain();
    void Clear();
    void ClearWithFile();
    void ToggleDisplay();

  private:
    DebugMessagePage::Settings PageSettings() const;

    DebugMessagePage& page_;
    MonitorSettings& settings_;
    ViewHost& host_;
};

}  // namespace farweave
