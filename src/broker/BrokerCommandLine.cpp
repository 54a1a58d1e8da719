/*
 * Reads the command line into a BrokerOptions with CLI11. Most options write straight into the
 * options passed in, so their starting values are the defaults that help shows. The debug level
 * weights, the fault names and the all-disabled flag are gathered in locals and copied into the
 * options only after parsing and the fleet size check have passed. Help and every error come back
 * as text with an exit code in the Result instead of being printed, and run is true only when the
 * simulator should start.
 */
#include "broker/BrokerCommandLine.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <vector>

#include "broker/BrokerFleet.h"

namespace farweave {

BrokerCommandLine::Result BrokerCommandLine::Parse(int argc, const char* const* argv,
                                                   BrokerOptions& options) {
    CLI::App app{
        "Broker simulator for the Keltro Farweave Broker Monitor: speaks the broker's side of "
        "the protocol over a simulated world.\nWhile it runs, type 'help' for console commands.",
        "farweave-broker-sim"};
    const int maxCount = WorldSettings::kMaxCount;
    // The weights are filled through a vector, which CLI11 can read from a comma list; they start
    // as a copy of the current weights and are copied back into the fixed set after parsing.
    std::vector<std::uint32_t> levels(options.world.levelWeights.begin(),
                                      options.world.levelWeights.end());
    // Fault names are only collected here and are applied with ApplyFaultName once the whole line
    // has parsed.
    std::vector<std::string> faults;
    // Starts from the current value, so leaving the flag out keeps what the options already held;
    // it is written back at the end.
    bool allDisabled = options.world.allPeriodicDisabled;

    app.add_option("-p,--port", options.port,
                   "TCP port (0: any free port); with --brokers the first of consecutive ports")
        ->capture_default_str();
    // CLI11 checks only the count here; whether --port plus the count still fits in a port is
    // checked after parsing by BrokerFleet::CheckSize.
    app.add_option("--brokers", options.brokers,
                   "Independent simulated brokers in this process; broker i has the seed "
                   "--seed+i and the port --port+i")
        ->check(CLI::Range(1, BrokerFleet::kMaxBrokers))
        ->capture_default_str();
    app.add_option("--loops", options.loops,
                   "Threads serving the brokers (0: one per processor, at most four)")
        ->check(CLI::Range(0, BrokerFleet::kMaxLoops))
        ->capture_default_str();
    app.add_option("--ports-file", options.portsFile,
                   "Write the brokers' ports to this file, one a line, once all listen");
    app.add_option("-b,--bind", options.bindAddress, "IPv4 address to listen on")
        ->capture_default_str();
    // With extra arguments off, each --also-bind takes one address and repeating it adds more; the
    // limit of eight is enforced when the simulator opens its listeners, not here.
    app.add_option("--also-bind", options.extraBindAddresses,
                   "More IPv4 addresses to listen on at the same port (repeatable, at most 8)")
        ->allow_extra_args(false);
    app.add_flag("--numbered", options.numberMessages,
                 "Begin every debug message with #N, N counting the messages from 1");
    app.add_option("--version-text", options.versionText, "Version text sent in the welcome")
        ->capture_default_str();
    app.add_option("--wrong-version-text", options.wrongVersionText,
                   "Version text sent with the wrong-version fault")
        ->capture_default_str();
    app.add_option("--clients", options.world.clientCount, "Simulated clients")
        ->check(CLI::Range(0, WorldSettings::kMaxClients))
        ->capture_default_str();
    app.add_option("--periodic", options.world.periodicCount, "Periodic processes")
        ->check(CLI::Range(0, maxCount))
        ->capture_default_str();
    app.add_option("--async", options.world.asyncCount, "Asynchronous processes")
        ->check(CLI::Range(0, maxCount))
        ->capture_default_str();
    app.add_option("--debug-rate", options.world.debugRate, "Debug messages per second")
        ->check(CLI::Range(0.0, WorldSettings::kMaxDebugRate))
        ->capture_default_str();
    // expected(5) demands exactly five comma separated values, one per level in the order shown,
    // for example 1,2,3,4,5; each must lie between 0 and 1000000.
    app.add_option("--debug-levels", levels,
                   "Weights of the levels success,info,warning,error,fatal")
        ->delimiter(',')
        ->expected(5)
        ->check(CLI::Range(0u, 1000000u));
    app.add_option("--seed", options.world.seed, "Seed of the simulated world")
        ->capture_default_str();
    // Has no shown default; 0 is replaced by the current time when a simulator starts, and only
    // under the real clock.
    app.add_option("--start-time", options.world.startUnixSeconds,
                   "World time at start, seconds since 1970 UTC (0: now)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{253402300799}));
    app.add_option("--latency", options.replyLatencyMs, "Delay of every reply in milliseconds")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
    app.add_flag("--manual-clock", options.manualClock,
                 "The world moves only on the console command 'advance'");
    app.add_flag("--all-disabled", allDisabled,
                 "The broker configuration disables all periodic processes");
    app.add_flag("--log-requests", options.logRequests,
                 "Print every greeting and request received");
    // IsMember rejects an unknown name at parse time, so ApplyFaultName below only ever sees names
    // from FaultNames().
    app.add_option("--fault", faults, "A fault to inject (repeatable)")
        ->check(CLI::IsMember(FaultNames()));
    // The bound keeps the value far from overflow when it is later multiplied by 1000 to compare
    // with world microseconds.
    app.add_option("--end-session-after", options.faults.endSessionAfterMs,
                   "End each monitor session this many milliseconds after its welcome")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1} << 40));
    app.add_option("--drop-notifications-after", options.faults.dropNotificationsAfterMs,
                   "Drop each notification connection this many milliseconds after the welcome")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1} << 40));
    // Accepts from 4 KiB up to 1 GiB (1 << 30 bytes).
    app.add_option("--queue-limit", options.notificationQueueLimit,
                   "Bytes of debug messages queued for a slow monitor before the oldest go")
        ->check(CLI::Range(std::size_t{4096}, std::size_t{1} << 30))
        ->capture_default_str();
    app.add_option("--stall-timeout", options.stallTimeoutMs,
                   "Milliseconds a peer may leave a greeting or packet half sent")
        ->check(CLI::Range(100, 3600000))
        ->capture_default_str();
    app.add_option("--max-connections", options.maxConnections, "Open connections at most")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();

    // A default Result has run false and exit code 0.
    Result result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // app.exit writes help text to the first stream and error text to the second and returns
        // the matching exit code; the two are joined so that the caller prints one message.
        result.exitCode = app.exit(error, out, err);
        result.message = out.str() + err.str();
        return result;
    }
    // Catches what the single option ranges cannot, for example --port 65000 --brokers 600, whose
    // last port would be 65599.
    if (const std::string wrong = BrokerFleet::CheckSize(options, options.brokers);
        !wrong.empty()) {
        // Uses CLI11's own validation exit code, so this failure ends the program the same way as
        // a rejected option.
        result.exitCode = static_cast<int>(CLI::ExitCodes::ValidationError);
        result.message = wrong + "\nRun with --help for more information.\n";
        return result;
    }
    // Bounded by both sizes; when --debug-levels was absent the vector still holds the original
    // weights, so the copy changes nothing.
    for (std::size_t i = 0; i < levels.size() && i < options.world.levelWeights.size(); ++i) {
        options.world.levelWeights[i] = levels[i];
    }
    // Each fault name is applied to options.faults in the order it appeared on the command line.
    for (const std::string& name : faults) {
        ApplyFaultName(name, options.faults);
    }
    options.world.allPeriodicDisabled = allDisabled;
    result.run = true;
    return result;
}

}  // namespace farweave
