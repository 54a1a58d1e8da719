#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

#include "exporter/ExporterOptions.h"
#include "exporter/ExporterProgram.h"

int main(int argc, char** argv) {
    farweave::ExporterOptions options;
    const auto parsed = farweave::ExporterOptions::Parse(argc, argv, options);
    if (!parsed.run) {
        std::fputs(parsed.message.c_str(), parsed.toStandardError ? stderr : stdout);
        return parsed.exitCode;
    }

    // Blocked before any thread starts, so the signals reach only the descriptor the main
    // thread waits on, and the exporter stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    farweave::ExporterProgram program(options, signalFd, stdout, stderr);
    const int status = program.Run();
    if (signalFd >= 0) {
        close(signalFd);
    }
    return status;
}
