/*
 * An in-memory SettingsBackend for tests: each write is logged as "<key index>:<name>" before the
 * base class handles it, and reads and updates act on the seeded values unless failReads or
 * failWrites make them return false.
 */
#include "app/MemorySettingsBackend.h"

namespace farweave {

bool MemorySettingsBackend::WriteText(int keyIndex, std::string_view name, const WideString& text) {
    writeLog.push_back(std::to_string(keyIndex) + ":" + std::string(name));
    return SettingsBackend::WriteText(keyIndex, name, text);
}

bool MemorySettingsBackend::WriteNumber(int keyIndex, std::string_view name, std::int32_t number) {
    writeLog.push_back(std::to_string(keyIndex) + ":" + std::string(name));
    return SettingsBackend::WriteNumber(keyIndex, name, number);
}

bool MemorySettingsBackend::ReadAll(RegistryFile& out) {
    // Counted before the failure check, so failed reads show in readCount too.
    ++readCount;
    if (failReads) {
        return false;
    }
    out = values;
    return true;
}

bool MemorySettingsBackend::Update(const std::function<void(RegistryFile&)>& change) {
    if (failWrites) {
        return false;
    }
    change(values);
    return true;
}

}  // namespace farweave
