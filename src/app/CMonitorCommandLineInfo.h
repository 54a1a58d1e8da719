#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/MonitorSettings.h"
#include "values/WideString.h"

namespace farweave {

// What the command line asks for: "/r<server>:<port>" names the broker to monitor; any other
// argument earns the help box (start-up then goes on).
struct CMonitorCommandLineInfo {
    WideString server;
    std::int32_t port = 0;
    // Arguments (without their prefix) to show the help box for, in order.
    std::vector<WideString> illegalArguments;
    // Texts of the boxes for r-arguments whose port TCP cannot hold; such an argument is not
    // taken.
    std::vector<WideString> usageErrors;

    // One argument, its leading "/" or "-" already removed.
    void ParseParam(std::string_view argument);

    bool HasServer() const { return !server.IsEmpty(); }
    // The port that goes with a command-line server: 0 means the default port.
    std::int32_t EffectivePort() const { return port == 0 ? kDefaultBrokerPort : port; }
};

// The arguments after the program name; one leading "/" or "-" is removed from each.
CMonitorCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments);
CMonitorCommandLineInfo ParseCommandLine(int argc, const char* const* argv);

// The help box for an argument: its text (StringId::CommandLineHelp with the argument) and
// caption (StringId::CommandLineHelpCaption).
WideString CommandLineHelpText(const WideString& argument);
WideString CommandLineHelpCaption();

}  // namespace farweave
