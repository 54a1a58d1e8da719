#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace farweave {

// The machine-wide settings file, read for the few numbers the socket layer needs. Its path
// can be redirected, so that tests and end-to-end runs never depend on the machine's own file.
class MachineSettings {
  public:
    static constexpr std::string_view kKey = "Software\\VRELS";

    // The path set here, else $FARWEAVE_MACHINE_SETTINGS, else /etc/farweave/machine.reg.
    static std::string Path();
    // An empty path goes back to the environment variable or the default.
    static void SetPath(std::string path);

    // The number value name under key (both compared case-insensitively); nothing when the
    // file, the key or the value is missing, or the value is not a number.
    static std::optional<std::uint32_t> ReadDword(std::string_view key, std::string_view name);
    // The text value; nothing when missing or not a text.
    static std::optional<std::string> ReadText(std::string_view key, std::string_view name);
};

}  // namespace farweave
