/*
 * Runs a fleet of broker simulators and a line-based console on standard input. It parses options
 * and blocks the termination signals so that they arrive through a signalfd. It then raises the
 * descriptor limit, starts the fleet, prints where it listens and, if asked, writes the ports to a
 * file. A single poll loop passes each complete input line to the console until a signal arrives
 * or the console sets quit, and the fleet is stopped on the way out.
 */
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "broker/BrokerCommandLine.h"
#include "broker/BrokerFleet.h"
#include "broker/FleetConsole.h"

using farweave::BrokerCommandLine;
using farweave::BrokerFleet;
using farweave::BrokerOptions;
using farweave::FleetConsole;

namespace {

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// A fleet holds a listening socket per broker and the connections of every monitor.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // Only the soft limit is raised, and only up to the hard limit. A failure of either call is
    // ignored, and the fleet starts with the limit it already has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Written whole under another name first, so a reader never sees part of the list.
bool WritePorts(const std::string& path, const std::vector<std::uint16_t>& ports) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const std::uint16_t port : ports) {
            out << port << '\n';
        }
        // The flush reports a failed write before rename could publish an incomplete list; in that
        // case the partial file stays behind.
        if (!out.flush()) {
            return false;
        }
    }
    // On one file system, rename replaces the old list in a single step.
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    BrokerOptions options;
    const BrokerCommandLine::Result parsed = BrokerCommandLine::Parse(argc, argv, options);
    // Help, version and usage errors end here; status 0 writes its message to stdout and any other
    // status to stderr.
    if (!parsed.run) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }

    // Signals arrive through a descriptor, so the console loop below ends them cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The signals are blocked before signalfd and before the fleet starts its threads, which
    // inherit the mask, so the signals stay pending for the descriptor instead of ending the
    // process. SIGPIPE is ignored so that writing to a closed peer returns an error.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // If signalfd fails, the descriptor is -1 and poll ignores that entry, so only the console can
    // end the loop.
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    RaiseDescriptorLimit();
    BrokerFleet fleet(options, options.brokers, options.loops);
    if (!fleet.Start()) {
        std::fprintf(stderr, "farweave-broker-sim: %s\n", fleet.LastError().c_str());
        return 1;
    }
    const std::vector<std::uint16_t> ports = fleet.Ports();
    if (fleet.Size() == 1) {
        Print("farweave-broker-sim listening on " + options.bindAddress + ":" +
              std::to_string(ports.front()) + ", version " + options.versionText +
              "; type help for commands\n");
    } else {
        std::string text;
        // With a fixed port the list is shown as a range from the first port to the last;
        // otherwise every port is listed, separated by commas.
        if (options.port != 0) {
            text = std::to_string(ports.front()) + "-" + std::to_string(ports.back());
        } else {
            for (const std::uint16_t port : ports) {
                text += (text.empty() ? "" : ",") + std::to_string(port);
            }
        }
        Print("farweave-broker-sim: " + std::to_string(fleet.Size()) + " brokers listening on " +
              options.bindAddress + " ports " + text + ", version " + options.versionText + ", " +
              std::to_string(fleet.LoopCount()) + " loops; type help for commands\n");
    }
    if (!options.portsFile.empty() && !WritePorts(options.portsFile, ports)) {
        std::fprintf(stderr, "farweave-broker-sim: cannot write %s\n", options.portsFile.c_str());
        return 1;
    }

    FleetConsole console(fleet);
    std::string pending;
    bool stdinOpen = true;
    bool quit = false;
    while (!quit) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once stdin is closed, only the signal descriptor is polled. A timeout of -1 waits
        // without limit, and a failed poll (for example EINTR) is simply retried.
        const int n = poll(fds, stdinOpen ? 2 : 1, -1);
        if (n < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        // POLLHUP is included so that end of input is seen as a read of 0, which turns stdinOpen
        // off.
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                stdinOpen = false;  // without a console the simulator runs until a signal
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            // More than 64 KiB without a newline is thrown away, so an endless line cannot grow
            // the buffer without bound.
            if (pending.size() > 65536) {
                pending.clear();
            }
            // Complete lines go to the console in order and any unfinished tail stays pending.
            // Once quit is set, the remaining lines are left unread.
            for (std::size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                Print(console.Execute(line, quit));
            }
        }
    }
    // The fleet is stopped the same way whether a signal or the console's quit ended the loop.
    fleet.Stop();
    if (signalFd >= 0) {
        close(signalFd);
    }
    return 0;
}
