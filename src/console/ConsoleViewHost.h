#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "session/UiTaskQueue.h"
#include "session/ViewHost.h"
#include "values/WideString.h"

namespace farweave {

// The console's ViewHost. Its UI thread is the thread that built it (the main thread), which
// runs the work of the workers when it calls Pump. Boxes print to standard error and are
// answered at once, by the flags the console was started with.
class ConsoleViewHost : public ViewHost {
  public:
    // answerYes: a Yes/No box is answered Yes, otherwise No.
    ConsoleViewHost(bool answerYes, std::FILE* boxOutput);
    ~ConsoleViewHost() override;
    ConsoleViewHost(const ConsoleViewHost&) = delete;
    ConsoleViewHost& operator=(const ConsoleViewHost&) = delete;

    void SetTitle(const WideString& title) override;
    void SetStatusText(const WideString& text) override;
    BoxAnswer ShowMessageBox(const WideString& text, const WideString& caption, BoxIcon icon,
                             BoxButtons buttons, bool ownedByView) override;
    void PostQuit() override;
    void ShowPageArea(PageArea area) override;
    bool RunOnUi(const std::function<void()>& work) override;
    void DebugMessagesQueued() override;
    void ShowProgress(std::uint64_t answered, std::uint64_t requests) override;
    void ShowConnectionStatus(const ConnectionStatus& status) override;

    // Readable while something waits for the UI thread; the main loop polls it.
    int WakeDescriptor() const { return wakeFd_; }
    // UI thread: runs the queued work. True when the drawn state changed since the last call.
    bool Pump();
    // UI thread: true once after debug messages were queued.
    bool TakeDebugNudge() { return debugQueued_.exchange(false); }
    // From now on no worker is blocked any more: queued work is dropped and RunOnUi refuses.
    void BeginShutdown();

    // UI thread: the status texts set from the UI thread from now on are kept, so a command
    // can tell whether the guard refused it (its first text is then a busy text).
    void StartStatusLog();
    std::vector<WideString> TakeStatusLog();
    bool IsBusyText(const WideString& text) const;

    // The text that ends every exchange (the engine's idle text); set once the engine exists.
    void SetIdleText(std::function<WideString()> idleText);

    // True while the last text that was not a busy text is not the idle text: an exchange has
    // shown its progress and not yet ended. A refused claimant's busy text says nothing of it.
    bool ExchangeUnderWay() const;

    WideString Title() const;
    WideString Status() const;
    // "answered/requests replies" while a long exchange runs, else empty.
    std::string ProgressText() const;
    // Where the session stands, worded for the line under the no-connection text; empty while
    // connected.
    std::string ConnectionText() const;
    PageArea Area() const;
    bool QuitPosted() const { return quitPosted_; }
    // Counts of events the console waits for or judges the outcome by.
    std::uint64_t ExchangesEnded() const { return exchangesEnded_; }
    std::uint64_t BusyRefusals() const { return busyRefusals_; }
    std::uint64_t ConnectionErrors() const { return connectionErrors_; }
    std::uint64_t BoxesShown() const { return boxesShown_; }

  private:
    void Nudge();
    void MarkChanged();

    const std::thread::id uiThread_;
    const bool answerYes_;
    std::FILE* const boxOutput_;
    int wakeFd_ = -1;
    const WideString busyRefreshText_;
    const WideString busyProcessText_;
    const WideString connectionErrorCaption_;

    mutable std::mutex mutex_;
    UiTaskQueue tasks_;
    bool shuttingDown_ = false;
    WideString title_;
    WideString status_;
    WideString lastProgress_;
    std::string connectionText_;
    std::uint64_t progressAnswered_ = 0;
    std::uint64_t progressRequests_ = 0;
    PageArea area_ = PageArea::NoConnection;
    std::function<WideString()> idleText_;
    bool changed_ = false;
    bool logging_ = false;
    std::vector<WideString> statusLog_;

    std::atomic<bool> quitPosted_{false};
    std::atomic<bool> debugQueued_{false};
    std::atomic<std::uint64_t> exchangesEnded_{0};
    std::atomic<std::uint64_t> busyRefusals_{0};
    std::atomic<std::uint64_t> connectionErrors_{0};
    std::atomic<std::uint64_t> boxesShown_{0};
    std::mutex outputMutex_;
};

}  // namespace farweave
