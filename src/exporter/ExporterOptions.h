#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exporter/TargetName.h"

namespace farweave {

// The exporter's command line.
struct ExporterOptions {
    static constexpr int kUsageExitCode = 64;
    // Listening failed, the default target could not be named, or the web configuration is bad.
    static constexpr int kStartFailed = 1;

    std::string listenHost = "127.0.0.1";
    int listenPort = 9464;
    // The default target: --server, else the stored server and port.
    std::optional<TargetName> server;
    std::string settingsFile;  // empty: the per-user settings file
    // Empty: only the default target may be probed.
    std::vector<std::string> allowTargets;
    std::chrono::milliseconds refreshInterval{15000};
    std::chrono::milliseconds scrapeTimeout{10000};
    std::chrono::milliseconds requestTimeout{10000};
    bool perClient = false;
    // TLS, basic auth and response headers; empty: plain HTTP for anyone.
    std::string webConfigFile;
    int maxTargets = 64;
    int maxConnections = 32;

    struct ParseResult {
        bool run = false;  // false: print message and end with exitCode
        int exitCode = 0;
        std::string message;
        bool toStandardError = false;
    };

    static ParseResult Parse(int argc, const char* const* argv, ExporterOptions& options);
    // "HOST:PORT" with PORT 0-65535 (0: any free port).
    static bool ParseListen(const std::string& text, std::string& host, int& port);
};

}  // namespace farweave
