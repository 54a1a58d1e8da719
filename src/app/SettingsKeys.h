#pragma once

#include <string_view>

namespace farweave {

// The keys the settings are stored under. The server key holds the per-user server and port,
// and in the machine-wide file the values of MachineSettings; the monitor key the rest.
constexpr std::string_view kServerKeyPath = "Software\\VRELS";
constexpr std::string_view kMonitorKeyPath = "Software\\VRELS\\Rodivez Avidezo";

}  // namespace farweave
