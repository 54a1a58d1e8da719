#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "console/TerminalLayout.h"
#include "console/TerminalPageSource.h"
#include "console/TerminalState.h"
#include "console/TerminalView.h"
#include "session/ViewHost.h"

namespace farweave {

class ConsoleViewHost;
class MonitorEngine;

// The full-screen live view's loop on the UI thread: waits on the engine's wake-ups, the keys,
// the stop signals and the terminal's size at once, never on the wire; carries out what the
// keys ask through the engine's background commands; redraws at most every 100 ms for what the
// engine changed and at once for a key.
class TerminalSession {
  public:
    enum class End { Quit, Stopped, TerminalGone, VersionFailed, NoTerminal };

    TerminalSession(MonitorEngine& engine, ConsoleViewHost& host, int stopFd, std::FILE* out,
                    std::FILE* in, Tab firstTab);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    End Run();
    // The page area showed a page at some time.
    bool EverConnected() const { return everConnected_; }
    // The texts of the boxes the engine showed while the screen was up, for after it.
    std::vector<std::string> TakeBoxes();

    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

  private:
    using Clock = std::chrono::steady_clock;

    TerminalState::Pages Pages() const;
    TerminalState::Context MakeContext() const;
    TerminalLayout::Facts MakeFacts();
    void Draw();
    void NoteChanges();
    void Carry(const TerminalState::Request& request);
    void RunCommand(const TerminalState::Command& command);
    void RunPageCommand(CommandId command, Tab tab);
    void OpenDetail(int row);
    // Any thread: a command's outcome for the status line.
    void Tell(std::string text);
    void TakeOutcomes();

    MonitorEngine& engine_;
    ConsoleViewHost& host_;
    int stopFd_;
    std::FILE* out_;
    std::FILE* in_;
    TerminalView view_;
    TerminalState state_;
    TerminalPageSource clients_;
    TerminalPageSource debug_;
    TerminalPageSource periodic_;
    TerminalPageSource async_;

    std::mutex outcomeMutex_;
    std::vector<std::string> outcomes_;
    std::vector<std::string> boxes_;

    bool dirty_ = true;
    Clock::time_point lastDraw_{};
    std::uint64_t seenRefreshes_ = 0;
    std::string lastRefreshText_;
    Clock::time_point lastRefreshAt_{};
    PageArea seenArea_ = PageArea::NoConnection;
    bool everConnected_ = false;
    std::string lastDataTime_;
};

}  // namespace farweave
