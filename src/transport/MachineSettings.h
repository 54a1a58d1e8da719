#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farweave {

// The machine-wide settings file (settings file format, "Farweave Settings 1"). The transport
// needs one number from it, so this reads dword values only; everything else in the file is
// skipped.
class MachineSettings {
  public:
    static constexpr const char* kDefaultPath = "/etc/farweave/machine.reg";
    static constexpr const char* kPathVariable = "FARWEAVE_MACHINE_SETTINGS";
    static constexpr const char* kKey = "Software\\VRELS";
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    // The file in use: the path set here, else $FARWEAVE_MACHINE_SETTINGS, else the default.
    static std::string Path();
    // An empty path goes back to the environment variable or the default.
    static void SetPath(std::string path);

    // The dword value name under key, compared case-insensitively; nothing when the file, the
    // key or the value is missing, or the value is not a dword.
    static std::optional<std::uint32_t> ReadDword(std::string_view key, std::string_view name);
    static std::optional<std::uint32_t> FindDword(std::string_view fileText, std::string_view key,
                                                  std::string_view name);
};

}  // namespace farweave
