#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

#include "console/ConsoleOptions.h"
#include "console/ConsoleProgram.h"

int main(int argc, char** argv) {
    farweave::ConsoleOptions options;
    const auto parsed = farweave::ConsoleOptions::Parse(argc, argv, options);
    if (!parsed.run) {
        std::fputs(parsed.message.c_str(), parsed.toStandardError ? stderr : stdout);
        return parsed.exitCode;
    }

    // Blocked before any thread starts, so every thread inherits the mask and the signals
    // reach only the descriptor the main loop polls; the loop then ends cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    farweave::ConsoleProgram program(options, signalFd, stdout, stderr);
    const int status = program.Run();
    if (signalFd >= 0) {
        close(signalFd);
    }
    return status;
}
