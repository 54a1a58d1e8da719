/*
 * Reads machine-wide options from a settings file whose path SetPath can override. From sets each
 * option only when the file holds that value under the server key; otherwise the default stays.
 * The pipeline depth is clamped to the range 1 to kMaxPipelineDepth.
 */
#include "app/MachineSettings.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "app/RegistryFile.h"
#include "app/SettingsKeys.h"

namespace farweave {

namespace {

std::mutex pathMutex;
std::string pathOverride;

}  // namespace

std::string MachineSettings::Path() {
    {
        // The lock covers only the read of the override. An empty override falls back to the
        // standard machine path.
        std::lock_guard lock(pathMutex);
        if (!pathOverride.empty()) {
            return pathOverride;
        }
    }
    return RegistryFile::MachineSettingsPath();
}

void MachineSettings::SetPath(std::string path) {
    std::lock_guard lock(pathMutex);
    pathOverride = std::move(path);
}

MachineSettings MachineSettings::Read() {
    return From(RegistryFile::Load(Path()));
}

MachineSettings MachineSettings::From(const RegistryFile& file) {
    MachineSettings settings;
    std::uint32_t number = 0;
    if (file.FindNumber(kServerKeyPath, kNaglingValue, number)) {
        settings.noDelay = number != 0;
    }
    WideString text;
    if (file.FindText(kServerKeyPath, kAnsiCodePageValue, text)) {
        settings.ansiCodePage = text.ToNarrow();
    }
    if (file.FindNumber(kServerKeyPath, kReplyTimeLimitValue, number)) {
        settings.replyTimeLimit = std::chrono::milliseconds(number);
    }
    if (file.FindNumber(kServerKeyPath, kPipelineDepthValue, number)) {
        settings.pipelineDepth = ClampPipelineDepth(number);
    }
    return settings;
}

std::size_t MachineSettings::ClampPipelineDepth(std::uint64_t depth) {
    // Takes the number as 64 bits, so any stored value is clamped before narrowing: 0 becomes 1.
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(depth, 1, kMaxPipelineDepth));
}

}  // namespace farweave
