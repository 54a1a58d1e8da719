#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/Tab.h"

namespace farweave {

// One command given after the options, run after logon and the first refresh.
struct ConsoleCommand {
    enum class Verb {
        Disconnect,
        Start,
        Stop,
        Enable,
        Disable,
        StopAll,
        EnableAll,
        DisableAll,
        StopAsync,
    };

    Verb verb = Verb::Disconnect;
    // The key of the row it acts on (client id, full path, process ID), or the path to start.
    std::string argument;

    // As the user typed it, for messages.
    std::string Describe() const;
};

// A --filter: the rows of one page that the snapshots show.
struct ConsoleFilter {
    static constexpr int kAllColumns = -1;

    Tab tab = Tab::Clients;
    int column = kAllColumns;
    std::string text;  // as RowFilter takes it
};

// The console's command line.
struct ConsoleOptions {
    // Usage errors end with this status; 0-3 are the outcomes of a run.
    static constexpr int kUsageExitCode = 64;

    bool hasServer = false;
    std::string server;
    std::int32_t port = 0;  // 0: the default port
    bool once = false;
    bool json = false;
    bool follow = false;     // the live view, asked for by name; it excludes once
    bool jsonLines = false;  // the live view as a stream of JSON lines
    bool snapshots = false;  // with jsonLines: every page after every refresh
    double listenSeconds = 0.0;
    std::optional<std::size_t> pipelineDepth;  // none: the machine-wide setting
    std::optional<Tab> tab;
    bool yes = false;
    std::string settingsFile;  // empty: the per-user settings file
    std::vector<ConsoleCommand> commands;
    bool csv = false;                    // with once: the page as CSV
    bool plain = false;                  // the live view as lines printed, also on a terminal
    std::vector<ConsoleFilter> filters;  // at most one per page

    struct ParseResult {
        bool run = false;  // false: print message and end with exitCode
        int exitCode = 0;
        std::string message;
        bool toStandardError = false;
    };

    static ParseResult Parse(int argc, const char* const* argv, ConsoleOptions& options);
    // "HOST" or "HOST:PORT" (PORT 0-65535); false for anything else.
    static bool ParseServer(const std::string& text, std::string& host, std::int32_t& port);
    // "PAGE=TEXT" or "PAGE:COLUMN=TEXT", COLUMN a heading of the page in any case; false with
    // a message for an unknown page or column, or an expression that does not compile.
    static bool ParseFilter(const std::string& text, ConsoleFilter& filter, std::string& error);
    // Verbs and their arguments in the order given; false with a message for a bad one.
    static bool ParseCommands(const std::vector<std::string>& words,
                              std::vector<ConsoleCommand>& commands, std::string& error);
};

}  // namespace farweave
