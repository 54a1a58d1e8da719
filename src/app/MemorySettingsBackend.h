#pragma once

#include <string>
#include <vector>

#include "app/SettingsBackend.h"

namespace farweave {

// Settings held in memory, for tests: the stored values can be seeded and inspected, reads and
// writes can be made to fail, and every write is recorded in order.
class MemorySettingsBackend : public SettingsBackend {
  public:
    RegistryFile values;
    bool failReads = false;
    bool failWrites = false;
    // "<key index>:<name>" of every write attempted, in order.
    std::vector<std::string> writeLog;
    int readCount = 0;

    bool WriteText(int keyIndex, std::string_view name, const WideString& text) override;
    bool WriteNumber(int keyIndex, std::string_view name, std::int32_t number) override;

  protected:
    bool ReadAll(RegistryFile& out) override;
    bool Update(const std::function<void(RegistryFile&)>& change) override;
};

}  // namespace farweave
