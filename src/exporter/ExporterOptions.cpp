/*
 * Turns the exporter's command line into ExporterOptions through CLI11. Parse declares each option
 * with its default and range, and lets CLI11 answer --help and report range errors. It then checks
 * --listen, --server and --allow-target itself and converts the three second counts to
 * milliseconds. The ParseResult either says to run or carries the text to print, the stream for it
 * and the exit status. Options are written into options as parsing goes, so only a result with run
 * true means every field was checked. ParseListen splits HOST:PORT at the last colon.
 */
#include "exporter/ExporterOptions.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <sstream>

#include "app/ProductTexts.h"

namespace farweave {

namespace {

// Shown after the option list in --help output; it describes how the server behaves, which Parse
// itself does not check.
constexpr char kFooter[] =
    "Endpoints:\n"
    "  /metrics                  the default broker and the exporter's own metrics\n"
    "  /probe?target=HOST:PORT   one broker an --allow-target pattern names\n"
    "Each broker has one session that refreshes every --refresh-interval, or when a scrape\n"
    "finds its data older than that; a scrape waits at most --scrape-timeout (or Prometheus'\n"
    "own timeout less half a second) and then gets the last data, with farweave_up 0 while\n"
    "the broker is gone. --web.config.file names a YAML file in the form Prometheus reads:\n"
    "tls_server_config, basic_auth_users (bcrypt hashes) and http_server_config.headers;\n"
    "it is read again when it or a file it names changes. / lists the brokers held;\n"
    "/-/healthy and /-/ready answer 200 while the exporter serves. Run as a service, the options "
    "go in FARWEAVE_EXPORTER_OPTIONS in\n"
    "/etc/default/farweave-exporter.\n"
    "Exit status: 0 stopped by SIGINT, SIGTERM or SIGHUP, 1 could not listen or a bad\n"
    "web configuration, 64 a usage error.\n";

// Rounds to the nearest millisecond: 0.1 gives 100 ms, 15 gives 15000 ms, and 0.0004 gives 0.
std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

}  // namespace

bool ExporterOptions::ParseListen(const std::string& text, std::string& host, int& port) {
    // The last colon splits, so "a:b:80" gives host "a:b" and port 80 until the final check turns
    // it down; a leading colon would mean an empty host and is refused here.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    // At most five digits keeps stoi in range and rejects signs, spaces and an empty port, so
    // "host:" and "host:+80" fail here; "host:99999" passes and is caught by the next check.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int number = std::stoi(digits);
    if (number > 65535) {
        return false;
    }
    host = text.substr(0, colon);
    port = number;
    // A host that still contains a colon, such as an IPv6 address, makes the result false, in line
    // with the IPv4-only --listen.
    return host.find(':') == std::string::npos;
}

ExporterOptions::ParseResult ExporterOptions::Parse(int argc, const char* const* argv,
                                                    ExporterOptions& options) {
    CLI::App app{"Prometheus metrics of " + ProductName().ToNarrow() +
                     "s: logs on to each broker as a monitor does and serves its clients, "
                     "periodic and asynchronous processes and debug messages as metrics over "
                     "HTTP.",
                 "farweave-exporter"};
    app.footer(kFooter);
    // These locals hold values that need checking or converting after CLI11 runs; the other
    // options write straight into options.
    std::string listen = "127.0.0.1:9464";
    std::string server;
    double refresh = 15.0;
    double scrapeTimeout = 10.0;
    double requestTimeout = 10.0;
    bool version = false;
    app.add_option("--listen", listen, "Address to serve HTTP on, HOST:PORT (IPv4)")
        ->capture_default_str();
    app.add_option("--server", server,
                   "Default broker, HOST or HOST:PORT (default: the stored server and port)");
    app.add_option("--settings", options.settingsFile,
                   "Settings file to read the stored server from instead of the per-user one");
    app.add_option("--allow-target", options.allowTargets,
                   "Shell pattern over HOST:PORT of brokers /probe may name; repeat for more "
                   "(default: the default broker only)");
    app.add_option("--refresh-interval", refresh, "Seconds between refreshes of each broker")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    app.add_option("--scrape-timeout", scrapeTimeout,
                   "Longest a scrape waits for a refresh it asked for, in seconds")
        ->check(CLI::Range(0.0, 600.0))
        ->capture_default_str();
    app.add_option("--request-timeout", requestTimeout,
                   "Longest an HTTP request may take to arrive, in seconds")
        ->check(CLI::Range(0.1, 600.0))
        ->capture_default_str();
    app.add_option("--web.config.file", options.webConfigFile,
                   "Web configuration (YAML): TLS, client certificates, basic auth users, "
                   "response headers");
    app.add_flag("--per-client", options.perClient,
                 "Also serve each client's byte and packet counters (one series per client)");
    app.add_option("--max-targets", options.maxTargets,
                   "Most broker sessions at once; the one scraped least recently makes room")
        ->check(CLI::Range(1, 4096))
        ->capture_default_str();
    app.add_option("--max-connections", options.maxConnections,
                   "HTTP connections served at once; more wait in a queue of this size")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_flag("--version", version, "Print the version and end");

    ParseResult result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(error, out, err);
        result.exitCode = code == 0 ? 0 : kUsageExitCode;
        result.message = out.str() + err.str();
        result.toStandardError = code != 0;
        return result;
    }
    // --version skips the remaining checks; run stays false and exitCode stays 0, so the caller
    // prints the line and ends successfully.
    if (version) {
        result.message = "farweave-exporter " + GetProductVersion().ToNarrow() + "\n";
        return result;
    }
    std::string error;
    // The checks run in order and only the first error is kept: --server is parsed only when
    // --listen was good, and an empty pattern is reported only when nothing failed before it.
    if (!ParseListen(listen, options.listenHost, options.listenPort)) {
        error = "--listen: expected HOST:PORT, got '" + listen + "'";
    } else if (app.count("--server") > 0) {
        options.server = TargetName::Parse(server);
        if (!options.server) {
            error = "--server: expected HOST or HOST:PORT, got '" + server + "'";
        }
    }
    for (const std::string& pattern : options.allowTargets) {
        if (error.empty() && pattern.empty()) {
            error = "--allow-target: a pattern cannot be empty";
        }
    }
    if (!error.empty()) {
        result.exitCode = kUsageExitCode;
        result.message =
            "farweave-exporter: " + error + "\nRun with --help for more information.\n";
        result.toStandardError = true;
        return result;
    }
    // CLI11 has already enforced the ranges, so these conversions see at most 86400 seconds.
    options.refreshInterval = Milliseconds(refresh);
    options.scrapeTimeout = Milliseconds(scrapeTimeout);
    options.requestTimeout = Milliseconds(requestTimeout);
    result.run = true;
    return result;
}

}  // namespace farweave
