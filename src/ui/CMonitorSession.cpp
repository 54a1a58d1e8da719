/*
 * Owns the Qt host and the session engine, giving the engine the host, the settings backend and
 * the window state, and shuts the host down before the engine.
 */
#include "ui/CMonitorSession.h"

#include <QCoreApplication>

#include "app/SettingsBackend.h"

namespace farweave {

CMonitorSession::CMonitorSession(Options options)
    : quit_(std::move(options.quit)),
      host_(std::move(options.boxResponder)),
      backend_(options.backend.get()) {
    // window_ is built before engine_ and backend_ was taken before the backend moved into the
    // engine, so both pointers stay valid for the engine.
    options.engine.window = &window_;
    engine_ = std::make_unique<MonitorEngine>(host_, std::move(options.backend),
                                              std::move(options.engine));
}

CMonitorSession::~CMonitorSession() {
    Shutdown();
}

bool CMonitorSession::Shutdown() {
    host_.BeginShutdown();
    return engine_->Shutdown();
}

void CMonitorSession::Quit() const {
    if (quit_) {
        quit_();
    } else {
        QCoreApplication::quit();
    }
}

}  // namespace farweave
