/*
 * Parses the command line and, when the result says not to run, prints its message and exits with
 * its code. Otherwise it runs the exporter with a stop-signal descriptor, which it closes
 * afterwards.
 */
#include <unistd.h>

#include <cstdio>

#include "app/StopSignals.h"
#include "exporter/ExporterOptions.h"
#include "exporter/ExporterProgram.h"

int main(int argc, char** argv) {
    farweave::ExporterOptions options;
    const auto parsed = farweave::ExporterOptions::Parse(argc, argv, options);
    if (!parsed.run) {
        std::fputs(parsed.message.c_str(), parsed.toStandardError ? stderr : stdout);
        return parsed.exitCode;
    }
    const int signalFd = farweave::OpenStopSignals();
    farweave::ExporterProgram program(options, signalFd, stdout, stderr);
    const int status = program.Run();
    if (signalFd >= 0) {
        close(signalFd);
    }
    return status;
}
