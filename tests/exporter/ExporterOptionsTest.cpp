/*
 * Checks how ExporterOptions::Parse turns a command line into settings and a ParseResult. The
 * cases are the defaults when no word is given, the value of each option when it is given, usage
 * errors for bad values, and the help and version texts that stop the run. Every test goes through
 * the local Parse helper, which puts a program name first so the option words start at index 1, as
 * in a real argv.
 */
#include "exporter/ExporterOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace farweave {

namespace {

// Takes words by value so the program name can go in front without touching the caller's list. The
// char pointers in argv point into this local copy, so they stay valid only until this function
// returns; that is why Parse is called here instead of argv being handed back.
ExporterOptions::ParseResult Parse(std::vector<std::string> words, ExporterOptions& options) {
    words.insert(words.begin(), "farweave-exporter");
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    return ExporterOptions::Parse(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(ExporterOptionsTest, DefaultsAreTheDocumentedOnes) {
    ExporterOptions options;
    // An empty list still gives run true, so each field checked below is the value left in options
    // when no option names it.
    ASSERT_TRUE(Parse({}, options).run);
    EXPECT_EQ(options.listenHost, "127.0.0.1");
    EXPECT_EQ(options.listenPort, 9464);
    // server is read as a boolean here and through -> in the next test, so an empty value means no
    // broker was named.
    EXPECT_FALSE(options.server);
    EXPECT_TRUE(options.allowTargets.empty());
    EXPECT_EQ(options.refreshInterval, std::chrono::seconds(15));
    EXPECT_EQ(options.scrapeTimeout, std::chrono::seconds(10));
    EXPECT_EQ(options.requestTimeout, std::chrono::seconds(10));
    EXPECT_FALSE(options.perClient);
    EXPECT_EQ(options.maxTargets, 64);
    EXPECT_EQ(options.maxConnections, 32);
    EXPECT_EQ(options.webConfigFile, "");
}

TEST(ExporterOptionsTest, EveryOptionIsTaken) {
    ExporterOptions options;
    const auto result = Parse({"--listen",
                               "0.0.0.0:0",
                               "--server",
                               "Broker:7300",
                               "--allow-target",
                               "a:*",
                               "--allow-target",
                               "b*:7250",
                               "--refresh-interval",
                               "2.5",
                               "--scrape-timeout",
                               "0",
                               "--request-timeout",
                               "0.5",
                               "--per-client",
                               "--max-targets",
                               "3",
                               "--max-connections",
                               "4",
                               "--settings",
                               "/tmp/s.reg",
                               "--web.config.file",
                               "/etc/fw/web.yml"},
                              options);
    // On failure the parser's own message is printed, so a refused value shows why.
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_EQ(options.listenHost, "0.0.0.0");
    // Port 0 is taken for --listen, while host:0 is a usage error for --server in the next test.
    EXPECT_EQ(options.listenPort, 0);
    // The host was typed as Broker and comes back as broker, so the stored target is normalised
    // text, not the word as given.
    EXPECT_EQ(options.server->Text(), "broker:7300");
    // Repeated --allow-target words add up in order; a later one does not replace an earlier one.
    EXPECT_EQ(options.allowTargets, (std::vector<std::string>{"a:*", "b*:7250"}));
    // Seconds may have a fraction: 2.5 becomes 2500 ms here and 0.5 becomes 500 ms below.
    EXPECT_EQ(options.refreshInterval, std::chrono::milliseconds(2500));
    // A scrape timeout of 0 is accepted, while a refresh interval of 0 is refused in the next
    // test.
    EXPECT_EQ(options.scrapeTimeout, std::chrono::milliseconds(0));
    EXPECT_EQ(options.requestTimeout, std::chrono::milliseconds(500));
    EXPECT_TRUE(options.perClient);
    EXPECT_EQ(options.maxTargets, 3);
    EXPECT_EQ(options.maxConnections, 4);
    EXPECT_EQ(options.settingsFile, "/tmp/s.reg");
    EXPECT_EQ(options.webConfigFile, "/etc/fw/web.yml");
}

TEST(ExporterOptionsTest, BadValuesAreUsageErrors) {
    // Each case is one faulty option, an unknown option or a stray word. For example, 9464 has no
    // host, host: has no port, 70000 is above the 16-bit port range, and ::1:9464 does not split
    // into a host and a port that --listen takes.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "9464"},           {"--listen", "host:"},
        {"--listen", "host:70000"},     {"--listen", "::1:9464"},
        {"--server", "bad host"},       {"--server", "host:0"},
        {"--allow-target", ""},         {"--refresh-interval", "0"},
        {"--refresh-interval", "soon"}, {"--scrape-timeout", "-1"},
        {"--max-targets", "0"},         {"--max-connections", "100000"},
        {"--no-such-option"},           {"extra"},
    };
    for (const auto& words : cases) {
        // A fresh options object for each case, so a partial parse from one case cannot carry into
        // the next.
        ExporterOptions options;
        const auto result = Parse(words, options);
        // words[0] labels a failure with the option under test.
        EXPECT_FALSE(result.run) << words[0];
        EXPECT_EQ(result.exitCode, ExporterOptions::kUsageExitCode) << words[0];
        EXPECT_TRUE(result.toStandardError) << words[0];
        EXPECT_FALSE(result.message.empty());
    }
}

TEST(ExporterOptionsTest, HelpAndVersionEndAtOnce) {
    ExporterOptions options;
    auto help = Parse({"--help"}, options);
    EXPECT_FALSE(help.run);
    // Help ends the run with status 0, unlike the usage errors above.
    EXPECT_EQ(help.exitCode, 0);
    // The manual page is made from this text: it names the service's options file.
    EXPECT_NE(help.message.find("/etc/default/farweave-exporter"), std::string::npos);
    EXPECT_NE(help.message.find("FARWEAVE_EXPORTER_OPTIONS"), std::string::npos);
    auto version = Parse({"--version"}, options);
    EXPECT_FALSE(version.run);
    // FARWEAVE_VERSION_TEXT must be a string literal, because it is joined at compile time with
    // the program name and the newline around it.
    EXPECT_EQ(version.message, "farweave-exporter " FARWEAVE_VERSION_TEXT "\n");
}

}  // namespace

}  // namespace farweave
