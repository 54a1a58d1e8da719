#pragma once

#include <functional>
#include <memory>

#include "session/MonitorEngine.h"
#include "ui/CWindowState.h"
#include "ui/QtViewHost.h"

namespace farweave {

class SettingsBackend;

// What the desktop program is while it runs: the Qt host and the session engine behind every
// window. A plain object that outlives the windows, so no window decides when the engine's
// workers stop; windows get references.
class CMonitorSession {
  public:
    struct Options {
        std::unique_ptr<SettingsBackend> backend;
        MonitorEngine::Options engine;
        // Answers message boxes without showing them (tests).
        QtViewHost::BoxResponder boxResponder;
        // What the engine's quit request does; ends the application's event loop when empty.
        std::function<void()> quit;
    };

    explicit CMonitorSession(Options options);
    // Shuts down first: no worker may wait for the UI thread while the engine joins it.
    ~CMonitorSession();
    CMonitorSession(const CMonitorSession&) = delete;
    CMonitorSession& operator=(const CMonitorSession&) = delete;

    QtViewHost& Host() { return host_; }
    MonitorEngine& Engine() { return *engine_; }
    // The window's part of the stored settings, saved with the engine's.
    CWindowState& WindowState() { return window_; }
    // The engine's settings store, for the values the window keeps of its own. Used on the UI
    // thread only, as the engine uses it.
    SettingsBackend& Backend() { return *backend_; }
    // The host refuses blocking calls, then the engine saves the settings and joins its
    // workers. False when the settings could not be saved; a second call repeats that answer.
    bool Shutdown();
    void Quit() const;

  private:
    std::function<void()> quit_;
    QtViewHost host_;
    SettingsBackend* backend_;
    CWindowState window_;
    std::unique_ptr<MonitorEngine> engine_;
};

}  // namespace farweave
