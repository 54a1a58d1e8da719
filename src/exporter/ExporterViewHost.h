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

    // UI thread: runs the work queued by other threads.
    void Pump();
    // True once after debug messages were queued.
    bool TakeDebugNudge() { return debugQueued_.exchange(false); }
    // From now on no engine thread is blocked any more: queued work is dropped, RunOnUi refuses.
    void BeginShutdown();

    // The version check failed: the engine asked to quit.
    bool QuitPosted() const { return quitPosted_; }
    // Boxes with the connection-error caption: the broker refused the logon.
    std::uint64_t ConnectionErrors() const { return connectionErrors_; }

  private:
    const std::function<void()> wake_;
    const WideString connectionErrorCaption_;
    UiTaskQueue tasks_;

    std::atomic<bool> quitPosted_{false};
    std::atomic<bool> debugQueued_{false};
    std::atomic<std::uint64_t> connectionErrors_{0};
};

}  // namespace farweave
