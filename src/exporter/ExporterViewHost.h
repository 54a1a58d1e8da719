#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "session/UiTaskQueue.h"
#include "session/ViewHost.h"

namespace farweave {

// The ViewHost of one target's session, with nobody to show anything to. Its UI thread is the
// thread that built it (the target's worker): work from the engine's threads runs there when
// the worker calls Pump, and every call that the worker should act on wakes it. Boxes are
// answered at once with their default answer and only counted.
class ExporterViewHost : public ViewHost {
  public:
    explicit ExporterViewHost(std::function<void()> wake);
    ~ExporterViewHost() override;
    ExporterViewHost(const ExporterViewHost&) = delete;
    ExporterViewHost& operator=(const ExporterViewHost&) = delete;

    void SetTitle(const WideString& title) override;
    void SetStatusText(const WideString& text) override;
    BoxAnswer ShowMessageBox(const WideString& text, const WideString& caption, BoxIcon icon,
                             BoxButtons buttons, bool ownedByView) override;
    void PostQuit() override;
    void ShowPageArea(PageArea area) override;
    bool RunOnUi(const std::function<void()>& work) override;
    void DebugMessagesQueued() override;
    // A cycle's or an exchange's end and every change of the session's state wake the worker.
    void OnSessionEvent(const SessionEvent& event) override;

    // UI thread: runs the work queued by other threads.
    void Pump();
    // True once after debug messages were queued.
    bool TakeDebugNudge() { return debugQueued_.exchange(false); }
    // From now on no engine thread is blocked any more: queued work is dropped, RunOnUi refuses.
    void BeginShutdown();

    // The broker gave another version (the engine then asks to quit).
    bool VersionMismatched() const { return versionMismatched_; }
    // The broker refused this engine's logon.
    bool LogonRefused() const { return logonRefused_; }
    // True once after the broker ended the session: no cycle says so before the next try.
    bool TakeSessionEnded() { return sessionEnded_.exchange(false); }

  private:
    const std::function<void()> wake_;
    UiTaskQueue tasks_;

    std::atomic<bool> debugQueued_{false};
    std::atomic<bool> versionMismatched_{false};
    std::atomic<bool> logonRefused_{false};
    std::atomic<bool> sessionEnded_{false};
};

}  // namespace farweave
