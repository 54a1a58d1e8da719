#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "console/ConsoleOptions.h"
#include "console/ConsoleSnapshot.h"
#include "pages/RowFilter.h"
#include "session/Tab.h"
#include "session/ViewHost.h"
#include "values/WideString.h"

namespace farweave {

class ConsoleViewHost;
class MonitorEngine;
class ListPage;

// One run of the console: logon, the commands, then a snapshot (--once) or the live view, on
// a screen or as a stream of JSON lines (--jsonl).
class ConsoleProgram {
  public:
    // The outcomes of a run, as exit statuses.
    static constexpr int kSuccess = 0;
    static constexpr int kCommandFailed = 1;
    static constexpr int kVersionFailed = 2;
    static constexpr int kNoConnection = 3;
    // Ended by a signal before the snapshot of --once could be printed.
    static constexpr int kInterrupted = 130;

    // stopFd: readable when the run is to end (a signalfd or a pipe); -1 for none.
    ConsoleProgram(const ConsoleOptions& options, int stopFd, std::FILE* out, std::FILE* err);

    int Run();

  private:
    class DebugRowCounter;
    enum class Wait { Done, TimedOut, Stopped, Quit };

    int RunSession();
    // Waits on the UI thread, running the workers' work, until done holds, the deadline
    // passes, a stop arrives or the engine asked to quit.
    Wait PumpUntil(const std::function<bool()>& done,
                   std::optional<std::chrono::steady_clock::time_point> deadline);
    void PumpOnce(int timeoutMs);
    void DrainDebugMessages();
    bool LoggedOn() const;
    bool RunCommand(const ConsoleCommand& command);
    // What a command acts on, by its key; no row is selected for it.
    struct Target {
        std::uint32_t clientId = 0;
        WideString path;
        std::int32_t processId = 0;
    };
    bool FindTarget(const ConsoleCommand& command, Target& target, std::string& error);
    bool CallEngine(const ConsoleCommand& command, const Target& target);
    ConsoleSnapshot::Header MakeHeader() const;
    ConsoleSnapshot::Pages MakePages() const;
    ConsoleSnapshot::Filters MakeFilters() const;
    void PrintSnapshot();
    void DrawLiveView();
    void WritePageLines(const ConsoleSnapshot::Header& header);
    int RunLiveView(int status);
    // The full-screen view on the terminal; the exit status of the run.
    int RunFullScreen(int status);
    void Error(const std::string& text);
    void Write(const std::string& text);

    const ConsoleOptions& options_;
    int stopFd_;
    std::FILE* out_;
    std::FILE* err_;
    ConsoleViewHost* host_ = nullptr;
    MonitorEngine* engine_ = nullptr;
    bool stopped_ = false;
    Tab shownTab_ = Tab::Clients;
    bool liveView_ = false;
    bool terminal_ = false;
    bool fullScreen_ = false;
    bool liveDrawn_ = false;
    bool everLoggedOn_ = false;
    std::uint64_t drawnExchanges_ = 0;
    std::uint64_t drawnStates_ = 0;
    PageArea drawnArea_ = PageArea::NoConnection;
    DebugRowCounter* counter_ = nullptr;
    std::array<RowFilter, 4> filters_;
};

}  // namespace farweave
