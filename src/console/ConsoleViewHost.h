#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/CommandIds.h"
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
    void OnSessionEvent(const SessionEvent& event) override;

    // Readable while something waits for the UI thread; the main loop polls it.
    int WakeDescriptor() const { return wakeFd_; }
    // UI thread: runs the queued work. True when the drawn state changed since the last call.
    bool Pump();
    // UI thread: true once after debug messages were queued.
    bool TakeDebugNudge() { return debugQueued_.exchange(false); }
    // From now on no worker is blocked any more: queued work is dropped and RunOnUi refuses.
    void BeginShutdown();

    // What the console waits for and judges outcomes by, counted from the session's events.
    struct Tally {
        SessionState state = SessionState::Connecting;
        std::uint64_t exchangesStarted = 0;
        std::uint64_t exchangesEnded = 0;
        std::uint64_t refreshExchangesEnded = 0;
        std::uint64_t statesTold = 0;
    };
    Tally Counts() const;
    // An exchange holds the main connection.
    bool ExchangeUnderWay() const;
    // UI thread: the commands refused on the UI thread since the last call, in order, so a
    // command the console ran can tell whether the guard refused it.
    std::vector<CommandId> TakeRefusedHere();

    WideString Title() const;
    WideString Status() const;
    // "answered/requests replies" while a long exchange runs, else empty.
    std::string ProgressText() const;
    // Where the session stands, worded for the line under the no-connection text; empty while
    // connected.
    std::string ConnectionText() const;
    PageArea Area() const;
    bool QuitPosted() const { return quitPosted_; }
    // A full-screen view keeps the boxes' texts to show them itself instead of printing them.
    void KeepBoxes(bool on);
    // The boxes kept since the last call, oldest first; at most kKeptBoxes of them.
    std::vector<std::string> TakeBoxes();
    static constexpr std::size_t kKeptBoxes = 16;
    std::uint64_t BoxesShown() const { return boxesShown_; }

  private:
    void Nudge();
    void MarkChanged();

    const std::thread::id uiThread_;
    const bool answerYes_;
    std::FILE* const boxOutput_;
    int wakeFd_ = -1;

    mutable std::mutex mutex_;
    UiTaskQueue tasks_;
    bool shuttingDown_ = false;
    WideString title_;
    WideString status_;
    std::string connectionText_;
    std::uint64_t progressAnswered_ = 0;
    std::uint64_t progressRequests_ = 0;
    PageArea area_ = PageArea::NoConnection;
    Tally tally_;
    std::vector<CommandId> refusedHere_;
    bool keepBoxes_ = false;
    std::vector<std::string> keptBoxes_;
    bool changed_ = false;

    std::atomic<bool> quitPosted_{false};
    std::atomic<bool> debugQueued_{false};
    std::atomic<std::uint64_t> boxesShown_{0};
    std::mutex outputMutex_;
};

}  // namespace farweave
