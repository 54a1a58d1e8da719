#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace farweave::test {

// A real terminal for a program under test: a tmux server of its own (its socket in a
// directory of the test) running the program in a pane of a given size, driven by keys and read
// back with capture-pane.
class TmuxTerminal {
  public:
    explicit TmuxTerminal(std::string directory) : socket_(std::move(directory) + "/tmux.sock") {}
    ~TmuxTerminal() { Tmux({"kill-server"}); }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    static bool Available() {
        ChildProcess child;
        if (!child.Start({"/usr/bin/env", "tmux", "-V"}, {})) {
            return false;
        }
        const ChildProcess::Result result = child.Finish(std::chrono::seconds(10));
        return result.exited && result.exitCode == 0;
    }

    // environment: NAME=VALUE for the program.
    bool Start(int width, int height, const std::vector<std::string>& command,
               const std::vector<std::string>& environment) {
        std::vector<std::string> arguments = {"new-session",         "-d", "-x",
                                              std::to_string(width), "-y", std::to_string(height)};
        for (const std::string& entry : environment) {
            arguments.push_back("-e");
            arguments.push_back(entry);
        }
        arguments.insert(arguments.end(), command.begin(), command.end());
        if (!Tmux(arguments)) {
            return false;
        }
        // The pane stays after the program ends, so its exit status can be read.
        Tmux({"set-option", "-g", "remain-on-exit", "on"});
        return true;
    }

    // The screen as text, one line per row; with escapes, with its colours and attributes.
    std::string Screen(bool escapes = false) {
        std::string out;
        std::vector<std::string> arguments = {"capture-pane", "-p"};
        if (escapes) {
            arguments.push_back("-e");
        }
        Tmux(arguments, &out);
        return out;
    }

    bool WaitFor(const std::function<bool(const std::string&)>& ready,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            last_ = Screen();
            if (ready(last_)) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool WaitForText(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return WaitFor(
            [&](const std::string& screen) { return screen.find(text) != std::string::npos; },
            limit);
    }

    // The screen read by the last wait, for failure messages.
    const std::string& Last() const { return last_; }

    // Keys as tmux names them ("Enter", "Escape", "Down", "F5") or literal text.
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> arguments = {"send-keys"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        Tmux(arguments);
    }

    // Text typed as it is, whatever names of keys it holds.
    void Type(const std::string& text) { Tmux({"send-keys", "-l", text}); }

    void Resize(int width, int height) {
        Tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
    }

    std::string Format(const std::string& format) {
        std::string out;
        Tmux({"display-message", "-p", format}, &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    pid_t ProgramPid() { return static_cast<pid_t>(std::atoi(Format("#{pane_pid}").c_str())); }
    bool ProgramEnded() { return Format("#{pane_dead}") == "1"; }
    int ExitStatus() { return std::atoi(Format("#{pane_dead_status}").c_str()); }

    // Ends the server and with it the pane's terminal: the program is hung up on.
    void HangUp() { Tmux({"kill-server"}); }

  private:
    bool Tmux(const std::vector<std::string>& arguments, std::string* out = nullptr) {
        std::vector<std::string> command = {"/usr/bin/env", "tmux", "-S",
                                            socket_,        "-f",   "/dev/null"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess child;
        if (!child.Start(command, {})) {
            return false;
        }
        const ChildProcess::Result result = child.Finish(std::chrono::seconds(10));
        if (out != nullptr) {
            *out = result.out;
        }
        return result.exited && result.exitCode == 0;
    }

    std::string socket_;
    std::string last_;
};

}  // namespace farweave::test
