#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "values/FileSystem.h"
#include "values/WideString.h"

namespace farweave {

enum class RegistryValueType { Text, ExpandText, Number };

// One stored value: a text (plain or expandable) or an unsigned 32-bit number.
struct RegistryValue {
    RegistryValueType type = RegistryValueType::Text;
    WideString text;
    std::uint32_t number = 0;

    static RegistryValue Text(const WideString& text);
    static RegistryValue ExpandText(const WideString& text);
    static RegistryValue Number(std::uint32_t number);
};

enum class RegistryLoadStatus { Loaded, Missing, Unreadable, TooLarge, NoHeader };

// The settings file: a text a person can read and edit, laid out like a registry export.
//
//   Farweave Settings 1
//
//   [Software\VRELS\Rodivez Avidezo]
//   "Server"="broker.example"
//   "Port"=dword:00001c52
//   "OutputFile"=expand:"$HOME/debug.txt"
//
// Keys and value names compare case-insensitively. A line that is not understood is skipped
// when values are looked up but kept verbatim (as are comments), so saving a hand-edited file
// never throws the person's text away.
class RegistryFile {
  public:
    static constexpr std::string_view kHeader = "Farweave Settings 1";
    static constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

    // A text without the header, or larger than kMaxFileSize, gives an empty file.
    static RegistryFile Parse(std::string_view text, RegistryLoadStatus* status = nullptr);
    std::string Serialise() const;

    // A missing, unreadable, oversized or headerless file gives an empty file; status says which.
    static RegistryFile Load(const std::string& path, RegistryLoadStatus* status = nullptr);
    // Temporary file beside the target ("<name>.tmp-XXXXXX"), written, flushed to disk, renamed
    // over the target, then the directory flushed; mode 0600. On any failure before the rename
    // the old file is untouched and the temporary file removed; a failed directory flush after
    // it leaves the complete new file but still reports failure, since it may not last a crash.
    // A file that would exceed kMaxFileSize is refused, since it could not be loaded again.
    bool Save(const std::string& path, FileSystem& files = FileSystem::Posix()) const;
    // Removes the temporary files a save killed half-way left beside path, and nothing else.
    // Only for a caller that holds the settings lock, so that no save is under way. Returns the
    // number removed.
    static int RemoveStaleTemporaries(const std::string& path,
                                      FileSystem& files = FileSystem::Posix());
    static constexpr std::string_view kTemporaryInfix = ".tmp-";

    const RegistryValue* Find(std::string_view key, std::string_view name) const;
    bool FindNumber(std::string_view key, std::string_view name, std::uint32_t& number) const;
    // Plain or expandable text.
    bool FindText(std::string_view key, std::string_view name, WideString& text) const;

    // Replaces a value of that name (keeping its place and the stored spelling of its name) or
    // adds it at the end of the key; the key is created when missing.
    void Set(std::string_view key, std::string_view name, const RegistryValue& value);
    void SetText(std::string_view key, std::string_view name, const WideString& text);
    void SetExpandText(std::string_view key, std::string_view name, const WideString& text);
    void SetNumber(std::string_view key, std::string_view name, std::uint32_t number);
    bool Remove(std::string_view key, std::string_view name);

    bool HasKey(std::string_view key) const;
    std::size_t ValueCount() const;

    // $XDG_CONFIG_HOME/farweave/settings.reg, else ~/.config/farweave/settings.reg; empty when
    // no home directory can be found.
    static std::string UserSettingsPath();
    // $FARWEAVE_MACHINE_SETTINGS when set, else /etc/farweave/machine.reg.
    static std::string MachineSettingsPath();

  private:
    struct Entry {
        bool isValue = false;
        std::string name;  // isValue
        RegistryValue value;
        std::string raw;  // !isValue: a comment or a line that was not understood
    };
    struct Key {
        std::string path;
        std::vector<Entry> entries;
    };

    Key* FindKey(std::string_view path);
    const Key* FindKey(std::string_view path) const;
    static Entry* FindEntry(Key& key, std::string_view name);
    static const Entry* FindEntry(const Key& key, std::string_view name);

    std::vector<std::string> preamble_;  // kept lines between the header and the first key
    std::vector<Key> keys_;
};

}  // namespace farweave
