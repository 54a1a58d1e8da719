/*
 * Parses the options and then does one of two things: it prints the parser's message to stdout or
 * stderr and exits with its code, or it runs the console program with the stop-signal descriptor,
 * closing that descriptor after Run returns.
 */
#include <unistd.h>

#include <cstdio>

#include "app/StopSignals.h"
#include "console/ConsoleOptions.h"
#include "console/ConsoleProgram.h"

int main(int argc, char** argv) {
    farweave::ConsoleOptions options;
    const auto parsed = farweave::ConsoleOptions::Parse(argc, argv, options);
    if (!parsed.run) {
        std::fputs(parsed.message.c_str(), parsed.toStandardError ? stderr : stdout);
        return parsed.exitCode;
    }

    const int signalFd = farweave::OpenStopSignals();

    farweave::ConsoleProgram program(options, signalFd, stdout, stderr);
    const int status = program.Run();
    if (signalFd >= 0) {
        close(signalFd);
    }
    return status;
}
