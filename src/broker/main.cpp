#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "broker/BrokerCommandLine.h"
#include "broker/BrokerSimulator.h"
#include "broker/ConsoleControl.h"

using farweave::BrokerCommandLine;
using farweave::BrokerOptions;
using farweave::BrokerSimulator;
using farweave::ConsoleControl;

namespace {

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    BrokerOptions options;
    const BrokerCommandLine::Result parsed = BrokerCommandLine::Parse(argc, argv, options);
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
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    BrokerSimulator simulator(options);
    if (!simulator.Start()) {
        std::fprintf(stderr, "farweave-broker-sim: %s\n", simulator.LastError().c_str());
        return 1;
    }
    Print("farweave-broker-sim listening on " + options.bindAddress + ":" +
          std::to_string(simulator.Port()) + ", version " + options.versionText +
          "; type help for commands\n");

    ConsoleControl console(simulator);
    std::string pending;
    bool stdinOpen = true;
    bool quit = false;
    while (!quit) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int n = poll(fds, stdinOpen ? 2 : 1, -1);
        if (n < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                stdinOpen = false;  // without a console the simulator runs until a signal
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            if (pending.size() > 65536) {
                pending.clear();
            }
            for (std::size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                Print(console.Execute(line, quit));
            }
        }
    }
    simulator.Stop();
    if (signalFd >= 0) {
        close(signalFd);
    }
    return 0;
}
