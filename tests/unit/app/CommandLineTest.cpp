/*
 * Tests ParseCommandLine, which turns program arguments into a CMonitorCommandLineInfo holding the
 * server, the port, the arguments it rejects and the usage errors it raises. A table runs every
 * case through the same checks on server, port, effective port and illegal arguments. Separate
 * tests cover the message for a port out of range, the argc/argv overload that skips the program
 * name, and the help text and caption built from a rejected argument.
 */
#include <gtest/gtest.h>

#include "app/CMonitorCommandLineInfo.h"

namespace farweave {
namespace {

// One table row. The label names the case in failure output through SCOPED_TRACE, and arguments
// are raw UTF-8 strings. The illegal list holds the rejected arguments in order, each with one
// leading slash or dash removed, so "//rhost" is reported as "/rhost".
struct CommandLineCase {
    const char* label;
    std::vector<std::string> arguments;
    std::u16string server;
    // Expected value read after the first colon, 0 when there is no colon or no leading digit;
    // effectivePort is what EffectivePort() should give, which the rows show as 7250 when port is
    // 0.
    std::int32_t port;
    std::int32_t effectivePort;
    std::vector<std::u16string> illegal;
};

// Rows to note: after the colon, blanks are skipped and digits are read up to the first non-digit
// ("  7301xyz" gives 7301); a port above 65535 drops the whole argument, server included, but a
// later good argument still counts; without a colon a blank ends the server, with one the blank
// stays in it; a later /r without a colon replaces the server but keeps the earlier port.
TEST(CommandLineTest, Table) {
    const CommandLineCase cases[] = {
        {"slash", {"/rbroker:7300"}, u"broker", 7300, 7300, {}},
        {"dash", {"-rbroker:7300"}, u"broker", 7300, 7300, {}},
        {"no prefix", {"rbroker:7300"}, u"broker", 7300, 7300, {}},
        {"no port", {"/rbroker"}, u"broker", 0, 7250, {}},
        {"empty server", {"/r:7300"}, u"", 7300, 7300, {}},
        {"blanks before port", {"/rhost:  7301xyz"}, u"host", 7301, 7301, {}},
        {"no digits", {"/rhost:abc"}, u"host", 0, 7250, {}},
        {"empty port", {"/rhost:"}, u"host", 0, 7250, {}},
        {"sign is not a digit", {"/rhost:-5"}, u"host", 0, 7250, {}},
        {"highest port", {"/rhost:65535"}, u"host", 65535, 65535, {}},
        {"port out of range is not taken", {"/rhost:70000"}, u"", 0, 7250, {}},
        {"huge port is not taken", {"/rhost:99999999999"}, u"", 0, 7250, {}},
        {"a later good argument still counts",
         {"/rhost:70000", "/rother:7301"},
         u"other",
         7301,
         7301,
         {}},
        {"first colon splits", {"/rhost:1:2"}, u"host", 1, 1, {}},
        {"blank ends server", {"/rmy host"}, u"my", 0, 7250, {}},
        {"colon wins over blank", {"/rmy host:7400"}, u"my host", 7400, 7400, {}},
        {"only r", {"/r"}, u"", 0, 7250, {}},
        {"help", {"/?"}, u"", 0, 7250, {u"?"}},
        {"upper-case R", {"/Rbroker:7300"}, u"", 0, 7250, {u"Rbroker:7300"}},
        {"empty argument", {""}, u"", 0, 7250, {u""}},
        {"bare prefix", {"-"}, u"", 0, 7250, {u""}},
        {"only one prefix removed", {"//rhost"}, u"", 0, 7250, {u"/rhost"}},
        {"every r-argument sets the server, only a colon sets the port",
         {"/rfirst:7300", "/rsecond"},
         u"second",
         7300,
         7300,
         {}},
        {"help then start", {"/x", "/rhost:7301", "-y"}, u"host", 7301, 7301, {u"x", u"y"}},
        {"utf-8 host", {"/rh\xC3\xB6st:1"}, u"h\u00f6st", 1, 1, {}},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.label);
        CMonitorCommandLineInfo info = ParseCommandLine(c.arguments);
        EXPECT_EQ(info.server.Text(), c.server);
        // HasServer follows the text alone, so "/r:7300" sets a port while HasServer stays false.
        EXPECT_EQ(info.HasServer(), !c.server.empty());
        EXPECT_EQ(info.port, c.port);
        EXPECT_EQ(info.EffectivePort(), c.effectivePort);
        // ASSERT rather than EXPECT, so the loop below never indexes past the end of a shorter
        // list.
        ASSERT_EQ(info.illegalArguments.size(), c.illegal.size());
        for (std::size_t i = 0; i < c.illegal.size(); ++i) {
            EXPECT_EQ(info.illegalArguments[i].Text(), c.illegal[i]);
        }
    }
}

// A port TCP cannot hold is said, with the value and the range, never turned into another.
TEST(CommandLineTest, APortOutOfRangeIsAUsageErrorNamingTheValue) {
    // One argument and the single usage error it must produce, compared in full.
    struct Case {
        const char* argument;
        std::u16string text;
    };
    // The second row is typed with a dash, yet the message shows a slash, and it names only the
    // digits 65536, not the trailing x; the third row's digits exceed any integer type and still
    // appear unchanged in the message.
    const Case cases[] = {
        {"/rhost:70000",
         u"Illegal port 70000 in /rhost:70000\n\nThe port after the colon is a number from 0 to "
         u"65535 (0 or none: 7250). Keltro Farweave Broker Monitor starts with the stored server "
         u"instead."},
        {"-rhost: 65536x",
         u"Illegal port 65536 in /rhost: 65536x\n\nThe port after the colon is a number from 0 "
         u"to 65535 (0 or none: 7250). Keltro Farweave Broker Monitor starts with the stored "
         u"server instead."},
        {"/rhost:99999999999999999999999",
         u"Illegal port 99999999999999999999999 in /rhost:99999999999999999999999\n\nThe port "
         u"after the colon is a number from 0 to 65535 (0 or none: 7250). Keltro Farweave Broker "
         u"Monitor starts with the stored server instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        CMonitorCommandLineInfo info = ParseCommandLine(std::vector<std::string>{c.argument});
        // The argument counts neither as a server nor as an illegal argument; it is reported only
        // as a usage error.
        EXPECT_FALSE(info.HasServer());
        EXPECT_TRUE(info.illegalArguments.empty());
        ASSERT_EQ(info.usageErrors.size(), 1u);
        EXPECT_EQ(info.usageErrors[0].Text(), c.text);
    }
    // 65535 is the highest accepted port and gives no usage error.
    EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"/rhost:65535"}).usageErrors.empty());
}

TEST(CommandLineTest, ArgvSkipsTheProgramName) {
    const char* argv[] = {"farweave-monitor", "/rhost:7300", nullptr};
    // argc is 2 because it counts the program name in argv[0]; parsing starts at argv[1].
    CMonitorCommandLineInfo info = ParseCommandLine(2, argv);
    EXPECT_EQ(info.server.Text(), u"host");
    EXPECT_EQ(info.port, 7300);
    // With argc 1 only the program name is present, and it must not be reported as illegal.
    EXPECT_TRUE(ParseCommandLine(1, argv).illegalArguments.empty());
}

TEST(CommandLineTest, HelpBoxForQuestionMark) {
    CMonitorCommandLineInfo info = ParseCommandLine(std::vector<std::string>{"/?"});
    ASSERT_EQ(info.illegalArguments.size(), 1u);
    // The stored argument "?" has lost its slash, and the help text puts "/" back in front of it.
    EXPECT_EQ(CommandLineHelpText(info.illegalArguments[0]).Text(),
              u"Illegal parameter /?\n\nKeltro Farweave Broker Monitor supports the following "
              u"parameters:\n\n\t/r<server>:<port>\t\tMonitor Keltro Farweave Broker on "
              u"<server>:<port>\n\t/?\t\t\tThis help");
    EXPECT_EQ(CommandLineHelpCaption().Text(), u"Keltro Farweave Broker Monitor Parameters");
}

TEST(CommandLineTest, HelpTextTakesTheArgumentAsTextNotAsFormat) {
    WideString text = CommandLineHelpText(WideString(u"%s%n%d \u00e9"));
    // Format directives in the argument must appear literally. 27 code units are the 19 of
    // "Illegal parameter /" plus the 8 of "%s%n%d é".
    EXPECT_EQ(text.Text().substr(0, 27), u"Illegal parameter /%s%n%d \u00e9");
}

}  // namespace
}  // namespace farweave
