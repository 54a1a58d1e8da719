#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/RegistryFile.h"
#include "values/WideString.h"

namespace farweave {

// The four registry operations on the per-user settings, by key index and value name. Each is
// one whole read or one whole write and reports whether every step succeeded.
class SettingsBackend {
  public:
    static constexpr int kServerKey = 0;   // Software\VRELS
    static constexpr int kMonitorKey = 1;  // Software\VRELS\Rodivez Avidezo

    // The full key of an index, or an empty view for an unknown index.
    static std::string_view KeyPath(int keyIndex);

    virtual ~SettingsBackend() = default;

    // The value's bytes as they are, whatever its type, read as 8-bit text up to the first zero.
    // text is emptied first; an absent value, or one longer than bufferSize bytes (terminating
    // zero included), fails.
    virtual bool ReadText(int keyIndex, std::string_view name, std::size_t bufferSize,
                          WideString& text);
    // number is set to 0 first. An expandable text is read as a decimal number; any other value
    // gives the little-endian int32 of its first four bytes (missing bytes count as zero).
    virtual bool ReadNumber(int keyIndex, std::string_view name, std::int32_t& number);
    // Stored as a plain text value.
    virtual bool WriteText(int keyIndex, std::string_view name, const WideString& text);
    // Stored as a 32-bit number value.
    virtual bool WriteNumber(int keyIndex, std::string_view name, std::int32_t number);
    // Runs writes (WriteText and WriteNumber calls) as one update that is stored once at the
    // end, so that a save cut short leaves every old value or every new one, never a mix. True
    // when the update was stored; when the store cannot be written, writes does not run.
    bool WriteTogether(const std::function<void()>& writes);

  protected:
    // Reads every stored value at once; false when they cannot be read.
    virtual bool ReadAll(RegistryFile& values) = 0;
    // Reads the stored values, applies change and writes them back, as one step.
    virtual bool Update(const std::function<void(RegistryFile&)>& change) = 0;

  private:
    bool Fetch(int keyIndex, std::string_view name, RegistryValue& value);
    // Inside WriteTogether: the values being changed, in place of an Update per write.
    bool Change(const std::function<void(RegistryFile&)>& change);

    RegistryFile* pending_ = nullptr;
};

}  // namespace farweave
