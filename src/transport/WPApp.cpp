/*
 * Answers the socket layer's two questions: it is always ready, and it reads machine-setting
 * dwords with a default.
 */
#include "transport/WPApp.h"

#include "transport/MachineSettings.h"

namespace farweave {

bool WPApp::isClientReady() {
    return true;
}

std::uint32_t WPApp::getRegstr(std::string_view valueName, std::uint32_t defaultValue) {
    return MachineSettings::ReadDword(MachineSettings::kKey, valueName).value_or(defaultValue);
}

}  // namespace farweave
