#pragma once

#include <cstdint>
#include <string_view>

namespace farweave {

// What the socket layer asks of the application object: a readiness answer and one
// machine-wide number. The machine-wide numbers live in the machine settings file.
class WPApp {
  public:
    // The application is always ready to take socket failures into its error flags.
    static bool isClientReady();
    // The dword valueName under the machine-wide key, or defaultValue when it cannot be read.
    static std::uint32_t getRegstr(std::string_view valueName, std::uint32_t defaultValue);
};

}  // namespace farweave
