/*
 * Turns the console's command line into ConsoleOptions with CLI11. Parse declares the options and
 * their exclusions, then checks the server, each filter and the trailing command words in turn. It
 * stops at the first error and reports it with kUsageExitCode. ParseFilter maps page names and
 * column headings through tables laid out in tab order, and compiles each expression once only to
 * check it. ParseCommands and Describe share the verb table, so a command is described the way the
 * user typed it.
 */
#include "console/ConsoleOptions.h"

#include <CLI/CLI.hpp>
#include <array>
#include <span>
#include <sstream>
#include <string_view>

#include "app/ProductTexts.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/RowFilter.h"

namespace farweave {

namespace {

// One row of the verb table: the word on the command line, the verb it stands for, and whether the
// next word is its argument.
struct VerbName {
    std::string_view name;
    ConsoleCommand::Verb verb;
    bool takesArgument;
};

constexpr std::array<VerbName, 9> kVerbs = {{
    {"disconnect", ConsoleCommand::Verb::Disconnect, true},
    {"start", ConsoleCommand::Verb::Start, true},
    {"stop", ConsoleCommand::Verb::Stop, true},
    {"enable", ConsoleCommand::Verb::Enable, true},
    {"disable", ConsoleCommand::Verb::Disable, true},
    {"stop-all", ConsoleCommand::Verb::StopAll, false},
    {"enable-all", ConsoleCommand::Verb::EnableAll, false},
    {"disable-all", ConsoleCommand::Verb::DisableAll, false},
    {"stop-async", ConsoleCommand::Verb::StopAsync, true},
}};

// These names are indexed alongside kTabs and kPageColumns, so a single index selects a page's
// name, its Tab and its columns.
constexpr std::array<std::string_view, 4> kTabNames = {"clients", "debug", "periodic", "async"};

constexpr std::array<std::span<const ListPage::ColumnSpec>, 4> kPageColumns = {
    ClientListPage::kColumnTable, DebugMessagePage::kColumnTable, PeriodicProcessPage::kColumnTable,
    AsyncProcessPage::kColumnTable};

// Case is ignored only for ASCII letters; every other byte must match exactly. So "address"
// matches "Address", but a shorter word never matches a longer one.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr char kCommandHelp[] =
    "Commands run after logon and the first refresh, in the order given:\n"
    "  disconnect ID    disconnect the client with this id\n"
    "  start PATH       start a periodic process\n"
    "  stop PATH        stop the periodic process with this full path\n"
    "  enable PATH      enable a periodic process\n"
    "  disable PATH     disable a periodic process\n"
    "  stop-all         stop all periodic processes (needs --yes)\n"
    "  enable-all       enable all periodic processes\n"
    "  disable-all      disable all periodic processes\n"
    "  stop-async ID    stop the asynchronous process with this process ID\n"
    "Filters (--filter, once per page) keep the rows that have TEXT in a cell, ignoring case,\n"
    "or that match /EXPRESSION/ (RE2 syntax, ignoring case unless it starts with (?-i)):\n"
    "  --filter clients=billing          rows of the client list with 'billing' in any column\n"
    "  --filter clients:Address=/^10\\./  clients whose Address starts with 10.\n"
    "  --filter debug=/error|fatal/      debug messages, on the screen and as JSON lines\n"
    "Exit status: 0 logged on and every command succeeded, 1 a command failed,\n"
    "2 the version check failed, 3 no connection could be made, 64 a usage error.\n";

}  // namespace

std::string ConsoleCommand::Describe() const {
    // The verb table is searched linearly. A verb missing from the table yields an empty string,
    // and a verb that takes an argument is shown as, for example, "stop /a/b".
    for (const VerbName& entry : kVerbs) {
        if (entry.verb == verb) {
            std::string text(entry.name);
            if (entry.takesArgument) {
                text += ' ';
                text += argument;
            }
            return text;
        }
    }
    return {};
}

bool ConsoleOptions::ParseServer(const std::string& text, std::string& host, std::int32_t& port) {
    // The last colon separates the port, so a host that still contains a colon is refused:
    // "a:b:80" gives the name "a:b" and fails. Without any colon the port stays 0, which means the
    // default port.
    std::size_t colon = text.rfind(':');
    std::string name = colon == std::string::npos ? text : text.substr(0, colon);
    if (name.empty() || name.find(':') != std::string::npos) {
        return false;
    }
    std::int32_t number = 0;
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        // Capping the port at five digits keeps the number well inside int32 before the range
        // check, so 99999 is caught by the 65535 test. Leading zeros are accepted: "00080" gives
        // 80.
        if (digits.empty() || digits.size() > 5) {
            return false;
        }
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return false;
            }
            number = number * 10 + (c - '0');
        }
        if (number > 65535) {
            return false;
        }
    }
    // Host and port are assigned only on success, so a failed parse leaves them as they were.
    host = name;
    port = number;
    return true;
}

bool ConsoleOptions::ParseFilter(const std::string& text, ConsoleFilter& filter,
                                 std::string& error) {
    // The first '=' ends the target, so the text may itself contain '='. For example,
    // "debug=/a=b/" gives the text "/a=b/". Inside the target, the first colon separates the page
    // from the column.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "expected PAGE=TEXT or PAGE:COLUMN=TEXT, got '" + text + "'";
        return false;
    }
    const std::string target = text.substr(0, equals);
    const std::size_t colon = target.find(':');
    const std::string page = target.substr(0, colon);
    // The filter is reset so that fields from a previous use do not carry over. On failure it may
    // still hold the text and tab that were set before the check.
    filter = ConsoleFilter{};
    filter.text = text.substr(equals + 1);
    std::size_t tab = 0;
    while (tab < kTabNames.size() && kTabNames[tab] != page) {
        ++tab;
    }
    if (tab == kTabNames.size()) {
        error = "unknown page '" + page + "' (clients, debug, periodic or async)";
        return false;
    }
    filter.tab = kTabs[tab];
    if (colon != std::string::npos) {
        const std::string column = target.substr(colon + 1);
        const std::span<const ListPage::ColumnSpec> columns = kPageColumns[tab];
        // Every heading is compared without stopping at the first match, so if two headings match,
        // the later one wins.
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (SameLetters(column, LoadProductString(columns[k].headingId).ToNarrow())) {
                filter.column = static_cast<int>(k);
            }
        }
        // A column that is still kAllColumns means no heading of that page matched the given name.
        if (filter.column == ConsoleFilter::kAllColumns) {
            error = "page '" + page + "' has no column '" + column + "'";
            return false;
        }
    }
    // The expression is compiled here only to reject a bad one early; the compiled result is
    // discarded and only the text and column are kept.
    RowFilter compiled(filter.text, filter.column);
    if (!compiled.Valid()) {
        error = "'" + filter.text + "': " + compiled.Error();
        return false;
    }
    return true;
}

bool ConsoleOptions::ParseCommands(const std::vector<std::string>& words,
                                   std::vector<ConsoleCommand>& commands, std::string& error) {
    commands.clear();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const VerbName* found = nullptr;
        for (const VerbName& entry : kVerbs) {
            // Verbs match exactly and case-sensitively. An unknown word, including a stray
            // argument, ends parsing.
            if (words[i] == entry.name) {
                found = &entry;
            }
        }
        if (found == nullptr) {
            error = "unknown command '" + words[i] + "'";
            return false;
        }
        ConsoleCommand command;
        command.verb = found->verb;
        if (found->takesArgument) {
            // An empty next word counts as a missing argument. The next word is taken as the
            // argument even if it is a verb, so "stop stop-all" targets a process path named
            // stop-all.
            if (i + 1 >= words.size() || words[i + 1].empty()) {
                error = "command '" + words[i] + "' needs an argument";
                return false;
            }
            command.argument = words[++i];
        }
        commands.push_back(std::move(command));
    }
    return true;
}

ConsoleOptions::ParseResult ConsoleOptions::Parse(int argc, const char* const* argv,
                                                  ConsoleOptions& options) {
    CLI::App app{"Console front end of the " + MonitorTitle().ToNarrow() +
                     ": logs on to a broker, shows its clients, debug messages, periodic and "
                     "asynchronous processes, and runs commands on them.",
                 "farweave-console"};
    app.footer(kCommandHelp);
    std::string server;
    std::string tab;
    std::vector<std::string> words;
    bool version = false;
    app.add_option("--server", server,
                   "Broker as HOST or HOST:PORT (default: the stored server and port)");
    // The option pointers are kept so later options can name them in excludes and needs; CLI11
    // then rejects conflicting combinations inside parse.
    CLI::Option* once =
        app.add_flag("--once", options.once, "Print one snapshot after the first refresh and end");
    CLI::Option* json =
        app.add_flag("--json", options.json, "Print the snapshot as one JSON object");
    app.add_flag("--follow", options.follow,
                 "Stay and follow the broker until Ctrl+C (the default without --once)")
        ->excludes(once);
    app.add_flag("--plain", options.plain,
                 "Follow as printed lines even on a terminal, instead of the full-screen view")
        ->excludes(once);
    CLI::Option* jsonLines =
        app.add_flag("--jsonl", options.jsonLines,
                     "Follow as JSON lines: one object per line per debug message, flushed")
            ->excludes(once)
            ->excludes(json);
    app.add_flag("--snapshots", options.snapshots,
                 "With --jsonl: also one line per page (or the --tab page) after each refresh")
        ->needs(jsonLines);
    app.add_option("--listen", options.listenSeconds,
                   "With --once: seconds to wait for debug messages before the snapshot")
        ->check(CLI::Range(0.0, 86400.0));
    // The depth is read into a local and copied into the optional only when given, so leaving it
    // out keeps the machine-wide setting.
    std::size_t pipeline = 0;
    CLI::Option* pipelineOption =
        app.add_option(
               "--pipeline", pipeline,
               "Requests in flight at once on the main connection (1: one at a time; "
               "default: the machine-wide PipelineDepth, else 65536, within 512 KiB of requests)")
            ->check(CLI::Range(std::size_t{1}, std::size_t{65536}));
    app.add_option("--tab", tab, "Page to show: clients, debug, periodic or async")
        ->check(CLI::IsMember(std::vector<std::string>(kTabNames.begin(), kTabNames.end())));
    app.add_flag("--csv", options.csv,
                 "With --once: print the --tab page (clients without one) as CSV (RFC 4180)")
        ->needs(once)
        ->excludes(json);
    std::vector<std::string> filterTexts;
    app.add_option("--filter", filterTexts,
                   "PAGE[:COLUMN]=TEXT: show only the rows of PAGE that have TEXT in a cell (in "
                   "COLUMN only), or match /EXPRESSION/; repeat for other pages")
        ->allow_extra_args(false);
    app.add_flag("--yes", options.yes, "Answer yes to the confirmation of stop-all");
    app.add_option("--settings", options.settingsFile,
                   "Settings file to use instead of the per-user one");
    app.add_flag("--version", version, "Print the version and end");
    app.add_option("commands", words, "Commands (see below)");

    ParseResult result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // CLI11 reports --help as a parse error with code 0, so help goes to stdout with status 0;
        // every other error is mapped to 64 and goes to stderr.
        int code = app.exit(error, out, err);
        result.exitCode = code == 0 ? 0 : kUsageExitCode;
        result.message = out.str() + err.str();
        result.toStandardError = code != 0;
        return result;
    }
    // --version is answered before any other check, and run stays false, so the program ends with
    // status 0.
    if (version) {
        result.message = "farweave-console " + GetProductVersion().ToNarrow() + "\n";
        return result;
    }
    std::string error;
    // The count check catches an explicit empty --server, which then fails in ParseServer instead
    // of being ignored.
    if (!server.empty() || app.count("--server") > 0) {
        if (!ParseServer(server, options.server, options.port)) {
            error = "--server: expected HOST or HOST:PORT, got '" + server + "'";
        }
        options.hasServer = true;
    }
    for (const std::string& text : filterTexts) {
        ConsoleFilter filter;
        // An error from the server check, or a duplicate found in the previous pass, ends the loop
        // here.
        if (!error.empty()) {
            break;
        }
        if (!ParseFilter(text, filter, error)) {
            error = "--filter: " + error;
            break;
        }
        // A duplicate page only records the error; the filter is still added, and the loop breaks
        // at the top of the next pass or ends, and the error is then reported below.
        for (const ConsoleFilter& earlier : options.filters) {
            if (earlier.tab == filter.tab) {
                error = "--filter: page '" +
                        std::string(kTabNames[static_cast<std::size_t>(TabIndex(filter.tab))]) +
                        "' filtered twice";
            }
        }
        options.filters.push_back(std::move(filter));
    }
    // Commands are checked only when the server and filters passed, so only the first error is
    // reported.
    if (error.empty() && !ParseCommands(words, options.commands, error)) {
        error = "commands: " + error;
    }
    if (!error.empty()) {
        result.exitCode = kUsageExitCode;
        result.message = "farweave-console: " + error + "\nRun with --help for more information.\n";
        result.toStandardError = true;
        return result;
    }
    if (pipelineOption->count() > 0) {
        options.pipelineDepth = pipeline;
    }
    // IsMember has already limited --tab to these names. An absent --tab leaves options.tab empty,
    // which the program treats as its own default.
    for (std::size_t i = 0; i < kTabNames.size(); ++i) {
        if (tab == kTabNames[i]) {
            options.tab = kTabs[i];
        }
    }
    result.run = true;
    return result;
}

}  // namespace farweave
