/*
 * Reads single numbers and texts from the machine-wide settings file, whose path is an override
 * kept under a mutex or else RegistryFile's default. Each read loads the file at the current path
 * anew.
 */
#include "transport/MachineSettings.h"

#include <mutex>

#include "app/RegistryFile.h"

namespace farweave {

namespace {

std::mutex pathMutex;
std::string pathOverride;

}  // namespace

std::string MachineSettings::Path() {
    {
        std::lock_guard lock(pathMutex);
        if (!pathOverride.empty()) {
            return pathOverride;
        }
    }
    // The lock is released before the default path is fetched; an override set meanwhile is used
    // from the next call on.
    return RegistryFile::MachineSettingsPath();
}

void MachineSettings::SetPath(std::string path) {
    std::lock_guard lock(pathMutex);
    pathOverride = std::move(path);
}

std::optional<std::uint32_t> MachineSettings::ReadDword(std::string_view key,
                                                        std::string_view name) {
    std::uint32_t value = 0;
    if (!RegistryFile::Load(Path()).FindNumber(key, name, value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> MachineSettings::ReadText(std::string_view key, std::string_view name) {
    WideString text;
    if (!RegistryFile::Load(Path()).FindText(key, name, text)) {
        return std::nullopt;
    }
    return text.ToNarrow();
}

}  // namespace farweave
