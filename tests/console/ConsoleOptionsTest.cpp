/*
 * These tests cover the console's command-line parsing: each test passes an argument list through
 * ConsoleOptions::Parse by way of ParseArgs, then checks either the filled ConsoleOptions or the
 * returned ParseResult. ParseServer is tested on its own with a table of host[:port] strings. A
 * ParseResult with run false means the program stops there. Usage errors stop with kUsageExitCode
 * and a message on standard error, while help and version stop with status 0.
 */
#include "console/ConsoleOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace farweave {
namespace {

// args is taken by value, so adding the program name changes only this copy. argv holds pointers
// into the strings of args, so args must not change between building argv and the Parse call.
ConsoleOptions::ParseResult ParseArgs(std::vector<std::string> args, ConsoleOptions& options) {
    // Parse reads argv the way main receives it, with the program name in slot 0, so each test
    // lists only real arguments.
    args.insert(args.begin(), "farweave-console");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    return ConsoleOptions::Parse(static_cast<int>(argv.size()), argv.data(), options);
}

// One row of the ParseServer table. host and port are compared only when valid is true.
struct ServerCase {
    std::string text;
    bool valid;
    std::string host;
    std::int32_t port;
};

class ConsoleServerOption : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ConsoleServerOption, ReadsHostAndOptionalPort) {
    // The sentinel values would show up if ParseServer left an output unwritten on a valid case.
    std::string host = "unchanged";
    std::int32_t port = -1;
    EXPECT_EQ(ConsoleOptions::ParseServer(GetParam().text, host, port), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(host, GetParam().host);
        EXPECT_EQ(port, GetParam().port);
    }
}

// The port is optional and defaults to 0. The 65535/65536 pair marks the upper bound. An empty
// host or port, a non-digit, a sign, a second colon and empty input are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleServerOption,
    ::testing::Values(ServerCase{"broker", true, "broker", 0},
                      ServerCase{"10.1.2.3:7300", true, "10.1.2.3", 7300},
                      ServerCase{"host:0", true, "host", 0},
                      ServerCase{"host:65535", true, "host", 65535},
                      ServerCase{"host:65536", false, "", 0}, ServerCase{"host:", false, "", 0},
                      ServerCase{":7250", false, "", 0}, ServerCase{"host:72a", false, "", 0},
                      ServerCase{"host:-1", false, "", 0}, ServerCase{"a:b:1", false, "", 0},
                      ServerCase{"", false, "", 0}));

// Options come first, then commands in the order given. A path with spaces and backslashes arrives
// as one argv entry and stays one argument. --listen accepts a fraction of a second.
TEST(ConsoleOptions, ReadsEveryOptionAndTheCommandsInOrder) {
    ConsoleOptions options;
    auto result = ParseArgs({"--server", "h:1", "--once", "--json", "--listen", "0.5", "--tab",
                             "async", "--yes", "--settings", "/tmp/s.reg", "disconnect", "12",
                             "stop-all", "start", "C:\\a b\\p.prc", "stop-async", "7"},
                            options);
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_TRUE(options.hasServer);
    EXPECT_EQ(options.server, "h");
    EXPECT_EQ(options.port, 1);
    EXPECT_TRUE(options.once);
    EXPECT_TRUE(options.json);
    EXPECT_DOUBLE_EQ(options.listenSeconds, 0.5);
    EXPECT_EQ(options.tab, Tab::Async);
    EXPECT_TRUE(options.yes);
    EXPECT_EQ(options.settingsFile, "/tmp/s.reg");
    // Eight words make four commands, because disconnect, start and stop-async each take the
    // following word as their argument.
    ASSERT_EQ(options.commands.size(), 4u);
    EXPECT_EQ(options.commands[0].Describe(), "disconnect 12");
    EXPECT_EQ(options.commands[1].Describe(), "stop-all");
    EXPECT_EQ(options.commands[2].argument, "C:\\a b\\p.prc");
    EXPECT_EQ(options.commands[3].verb, ConsoleCommand::Verb::StopAsync);
}

// With no arguments the parse still runs: no server override, the live view, no page chosen and no
// commands.
TEST(ConsoleOptions, DefaultsToTheStoredServerAndTheLiveView) {
    ConsoleOptions options;
    ASSERT_TRUE(ParseArgs({}, options).run);
    EXPECT_FALSE(options.hasServer);
    EXPECT_FALSE(options.once);
    EXPECT_FALSE(options.tab.has_value());
    EXPECT_TRUE(options.commands.empty());
}

TEST(ConsoleOptions, FollowsAsJsonLinesWithOrWithoutThePages) {
    ConsoleOptions options;
    ASSERT_TRUE(ParseArgs({"--follow", "--jsonl", "--snapshots", "--tab", "debug"}, options).run);
    EXPECT_TRUE(options.follow);
    EXPECT_TRUE(options.jsonLines);
    EXPECT_TRUE(options.snapshots);
    EXPECT_FALSE(options.once);
    EXPECT_EQ(options.tab, Tab::Debug);
    ConsoleOptions plain;
    ASSERT_TRUE(ParseArgs({"--jsonl"}, plain).run);
    EXPECT_TRUE(plain.jsonLines);
    EXPECT_FALSE(plain.snapshots);
}

// Each case is an out-of-range value, an unknown option, tab or verb, a verb missing its argument,
// or a combination of modes that cannot coexist. args[0] labels any failing case.
TEST(ConsoleOptions, UsageErrorsEndWithTheirOwnStatusOnStandardError) {
    const std::vector<std::vector<std::string>> cases = {
        {"--server", "h:99999"},
        {"--tab", "files"},
        {"--listen", "-1"},
        {"--bogus"},
        {"reboot"},
        {"disconnect"},
        {"stop-async", ""},
        // A stream never ends by itself, and the page lines belong to the stream.
        {"--follow", "--once"},
        {"--jsonl", "--once"},
        {"--jsonl", "--json"},
        {"--snapshots"},
        {"--snapshots", "--follow"}};
    for (const auto& args : cases) {
        ConsoleOptions options;
        auto result = ParseArgs(args, options);
        EXPECT_FALSE(result.run) << args[0];
        EXPECT_EQ(result.exitCode, ConsoleOptions::kUsageExitCode) << args[0];
        EXPECT_TRUE(result.toStandardError);
        EXPECT_FALSE(result.message.empty());
    }
}

// The help text lists the commands; "stop-async ID" is used as the probe. The version line relies
// on FARWEAVE_VERSION_TEXT being a string literal that concatenates with its neighbours.
TEST(ConsoleOptions, HelpAndVersionEndAtOnceWithSuccess) {
    ConsoleOptions options;
    auto help = ParseArgs({"--help"}, options);
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_FALSE(help.toStandardError);
    EXPECT_NE(help.message.find("stop-async ID"), std::string::npos);
    auto version = ParseArgs({"--version"}, options);
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.message, "farweave-console " FARWEAVE_VERSION_TEXT "\n");
}

}  // namespace
}  // namespace farweave

namespace farweave {
namespace {

// A filter reads page[:heading]=text. A heading is matched to its column index without regard to
// case. Without a heading the filter uses kAllColumns. The text may be empty, and it is kept
// verbatim, including slashes.
TEST(ConsoleOptions, FiltersNameAPageAndOptionallyAColumnByItsHeading) {
    ConsoleOptions options;
    auto result = ParseArgs(
        {"--once", "--csv", "--tab", "clients", "--filter", "clients=bill=ing", "--filter",
         "async:process id=/^1[0-9]$/", "--filter", "debug:MESSAGE=", "disconnect", "4"},
        options);
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_TRUE(options.csv);
    ASSERT_EQ(options.filters.size(), 3u);
    EXPECT_EQ(options.filters[0].tab, Tab::Clients);
    EXPECT_EQ(options.filters[0].column, ConsoleFilter::kAllColumns);
    EXPECT_EQ(options.filters[0].text, "bill=ing");  // split at the first '='
    EXPECT_EQ(options.filters[1].tab, Tab::Async);
    EXPECT_EQ(options.filters[1].column, 0);
    EXPECT_EQ(options.filters[1].text, "/^1[0-9]$/");
    EXPECT_EQ(options.filters[2].tab, Tab::Debug);
    EXPECT_EQ(options.filters[2].column, 2);
    EXPECT_EQ(options.filters[2].text, "");
    // A filter takes one argument: the commands after it stay commands.
    ASSERT_EQ(options.commands.size(), 1u);
    EXPECT_EQ(options.commands[0].Describe(), "disconnect 4");
}

// Cases here are an input without '=', an unknown page, an unknown heading, a pattern that fails
// to compile, a repeated filter, a missing argument, and --csv used without --once or combined
// with --json or --follow.
TEST(ConsoleOptions, BadFiltersAndMisplacedCsvAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--filter", "clients"},
        {"--filter", "files=x"},
        {"--filter", "clients:Colour=x"},
        {"--filter", "clients=/a(/"},
        {"--filter", "clients=a", "--filter", "clients:User=b"},
        {"--filter"},
        {"--csv"},  // a snapshot's form
        {"--csv", "--once", "--json"},
        {"--csv", "--follow"}};
    for (const auto& args : cases) {
        ConsoleOptions options;
        auto result = ParseArgs(args, options);
        // args.back() is used as the label because most cases start with the same "--filter".
        EXPECT_FALSE(result.run) << args.back();
        EXPECT_EQ(result.exitCode, ConsoleOptions::kUsageExitCode) << args.back();
        EXPECT_TRUE(result.toStandardError);
        EXPECT_FALSE(result.message.empty());
    }
    ConsoleOptions options;
    auto result = ParseArgs({"--filter", "clients=/a(/"}, options);
    // The pattern compiler's own complaint must show up in the usage message.
    EXPECT_NE(result.message.find("missing )"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace farweave
