/*
 * Reads, edits and writes the text settings file. Parse needs the header as the first non-blank
 * line, files value lines under the bracketed key above them, and keeps comments and lines it
 * cannot read word for word, so Serialise writes them back. Load reads a regular file no larger
 * than the size limit and hands it to Parse. Save serialises, then writes a temporary file and
 * renames it over the target through FileSystem. Lookups, Set and Remove match key paths and value
 * names case-insensitively.
 */
#include "app/RegistryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace farweave {

namespace {

// Dropped from the start of a parsed text; Serialise never writes it.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only ASCII letters fold, so non-ASCII UTF-8 bytes in key paths and names must match exactly.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// '\n' is not blank here because Parse has already split the text on it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

void SkipBlanks(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && IsBlank(s[pos])) {
        ++pos;
    }
}

// A quoted text starting at s[pos] == '"'; pos ends behind the closing quote.
bool ParseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') {
        return false;
    }
    out.clear();
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= s.size()) {
            return false;
        }
        char next = s[++i];
        switch (next) {
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                // Not an escape: a hand-typed backslash stays a backslash.
                out.push_back('\\');
                out.push_back(next);
                break;
        }
    }
    return false;
}

// The inverse of ParseQuoted for the five escaped characters; any other byte, control characters
// included, is written as it is. A kept "\q" is saved as "\\q", which reads back as \q, so
// hand-typed backslashes survive each save.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    out.push_back('"');
}

// Returns -1 for anything but a hex digit, which makes ParseValueLine reject the line.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiLower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// `"Name"=...` with the line already trimmed.
bool ParseValueLine(std::string_view line, std::string& name, RegistryValue& value) {
    std::size_t pos = 0;
    if (!ParseQuoted(line, pos, name)) {
        return false;
    }
    SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') {
        return false;
    }
    ++pos;
    SkipBlanks(line, pos);
    std::string_view rest = line.substr(pos);
    std::string text;
    // The prefixes are case-sensitive, so "DWORD:1c52" is read as text, fails, and is kept raw.
    if (rest.starts_with("dword:")) {
        std::string_view digits = Trim(rest.substr(6));
        // Eight digits at most means the shifts never push bits out of 32: "00001c52" gives
        // 0x1c52, 7250.
        if (digits.empty() || digits.size() > 8) {
            return false;
        }
        std::uint32_t number = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) {
                return false;
            }
            number = (number << 4) | static_cast<std::uint32_t>(d);
        }
        value = RegistryValue::Number(number);
        return true;
    }
    RegistryValueType type = RegistryValueType::Text;
    if (rest.starts_with("expand:")) {
        type = RegistryValueType::ExpandText;
        // Skips exactly the prefix, so the opening quote must follow the colon directly; expand:
        // "x" with a space is not a value.
        pos += 7;
    }
    if (!ParseQuoted(line, pos, text)) {
        return false;
    }
    SkipBlanks(line, pos);
    // Anything after the closing quote, such as a trailing comment, makes the whole line raw.
    if (pos != line.size()) {
        return false;
    }
    value.type = type;
    value.text = WideString::FromUtf8(text);
    // Cleared so that a value reused from an earlier line carries no old number.
    value.number = 0;
    return true;
}

// "settings.reg" gives ".", "/x" gives "/", "/etc/farweave/machine.reg" gives "/etc/farweave".
std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// Loops over short writes and retries EINTR. A write of zero bytes is reported as EIO so that the
// loop cannot spin forever.
bool WriteAll(FileSystem& files, int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = files.Write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the directory itself so that a finished rename lasts a crash.
bool SyncDirectory(FileSystem& files, const std::string& directory) {
    int fd = files.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool ok = files.Sync(fd) == 0;
    files.Close(fd);
    return ok;
}

// The steps run in a fixed order: make the temporary file, set mode 0600, write, sync, close,
// rename, sync the directory. Any failure before the rename removes the temporary file and leaves
// the target alone.
bool WriteFileAtomically(FileSystem& files, const std::string& path, const std::string& data) {
    std::string directory = DirectoryOf(path);
    // "<path>.tmp-XXXXXX": the six-character tail is the shape IsTemporaryOf looks for.
    std::string temp = path + std::string(RegistryFile::kTemporaryInfix) + "XXXXXX";
    int fd = files.MakeTemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The && chain stops at the first failure, so a failed chmod means nothing is written.
    bool ok = files.ChangeMode(fd, 0600) == 0 && WriteAll(files, fd, data) && files.Sync(fd) == 0;
    // Close is checked as well, because it can report a write error that surfaced late.
    if (files.Close(fd) != 0) {
        ok = false;
    }
    if (!ok || files.Rename(temp.c_str(), path.c_str()) != 0) {
        files.Unlink(temp.c_str());
        return false;
    }
    return SyncDirectory(files, directory);
}

// Matches only "<baseName>.tmp-" plus exactly six ASCII letters or digits.
// "settings.reg.tmp-a1B2c3" matches; "settings.reg.tmp-a1B2c" and "settings.reg.bak" do not.
bool IsTemporaryOf(std::string_view entry, std::string_view baseName) {
    if (!entry.starts_with(baseName)) {
        return false;
    }
    entry.remove_prefix(baseName.size());
    if (!entry.starts_with(RegistryFile::kTemporaryInfix)) {
        return false;
    }
    entry.remove_prefix(RegistryFile::kTemporaryInfix.size());
    if (entry.size() != 6) {
        return false;
    }
    for (char c : entry) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

// $HOME is used only when absolute, else the password entry of the real user id; empty when
// neither gives an absolute path.
std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the size is indeterminate, so 16384 bytes are used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return {};
}

}  // namespace

// The text factories leave number at 0 and Number leaves text empty, so the unused field is always
// a known value.
RegistryValue RegistryValue::Text(const WideString& text) {
    RegistryValue v;
    v.type = RegistryValueType::Text;
    v.text = text;
    return v;
}

RegistryValue RegistryValue::ExpandText(const WideString& text) {
    RegistryValue v;
    v.type = RegistryValueType::ExpandText;
    v.text = text;
    return v;
}

RegistryValue RegistryValue::Number(std::uint32_t number) {
    RegistryValue v;
    v.type = RegistryValueType::Number;
    v.number = number;
    return v;
}

// Walks the text one line at a time. Blank lines are dropped, and Serialise puts one before each
// key instead. status, when given, is set exactly once.
RegistryFile RegistryFile::Parse(std::string_view text, RegistryLoadStatus* status) {
    RegistryFile file;
    auto report = [status](RegistryLoadStatus s) {
        if (status != nullptr) {
            *status = s;
        }
    };
    // Checked before anything else, so an oversized text gives an empty file reported as TooLarge.
    if (text.size() > kMaxFileSize) {
        report(RegistryLoadStatus::TooLarge);
        return file;
    }
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    bool headerSeen = false;
    Key* current = nullptr;
    std::size_t start = 0;
    // "<=" also visits the text after the last '\n'. A text ending in '\n' thus ends with an empty
    // line, which is skipped; an empty text is one empty line, giving NoHeader.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view rawLine = text.substr(start, end - start);
        start = end + 1;
        // Every carriage return at the end belongs to the line ending: a kept line that ended in
        // two would otherwise lose one more with each save.
        while (!rawLine.empty() && rawLine.back() == '\r') {
            rawLine.remove_suffix(1);
        }
        std::string_view line = Trim(rawLine);
        if (line.empty()) {
            continue;
        }
        // The first non-blank line must equal the header exactly, case included; a comment before
        // it also gives NoHeader.
        if (!headerSeen) {
            if (line != kHeader) {
                report(RegistryLoadStatus::NoHeader);
                return RegistryFile();
            }
            headerSeen = true;
            continue;
        }
        Entry entry;
        // Kept with its original indentation, since rawLine has lost only its carriage returns.
        if (line.front() == ';' || line.front() == '#') {
            entry.raw = std::string(rawLine);
        } else if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            std::string path(line.substr(1, line.size() - 2));
            current = file.FindKey(path);
            if (current == nullptr) {
                file.keys_.push_back(Key{path, {}});
                current = &file.keys_.back();
            }
            continue;
        } else if (current != nullptr && ParseValueLine(line, entry.name, entry.value)) {
            // A repeated name: the later line wins, in the place of the first.
            if (Entry* existing = FindEntry(*current, entry.name)) {
                existing->value = entry.value;
                continue;
            }
            entry.isValue = true;
        } else {
            entry.raw = std::string(rawLine);
        }
        if (current != nullptr) {
            current->entries.push_back(std::move(entry));
        } else {
            file.preamble_.push_back(std::move(entry.raw));
        }
    }
    // Reached when the text holds only blank lines.
    if (!headerSeen) {
        report(RegistryLoadStatus::NoHeader);
        return RegistryFile();
    }
    report(RegistryLoadStatus::Loaded);
    return file;
}

// Writes the header, the preamble, then each key after a blank line, with its entries in stored
// order; the text always ends in '\n'. Numbers are always eight lowercase hex digits, e.g. 7250 as
// dword:00001c52.
std::string RegistryFile::Serialise() const {
    std::string out(kHeader);
    out.push_back('\n');
    for (const std::string& raw : preamble_) {
        out += raw;
        out.push_back('\n');
    }
    for (const Key& key : keys_) {
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const Entry& entry : key.entries) {
            if (!entry.isValue) {
                out += entry.raw;
                out.push_back('\n');
                continue;
            }
            AppendQuoted(out, entry.name);
            out.push_back('=');
            switch (entry.value.type) {
                case RegistryValueType::Number: {
                    static const char kHex[] = "0123456789abcdef";
                    out += "dword:";
                    // Shifts 28 down to 0 give eight digits, the most significant first.
                    for (int shift = 28; shift >= 0; shift -= 4) {
                        out.push_back(kHex[(entry.value.number >> shift) & 0xF]);
                    }
                    break;
                }
                case RegistryValueType::ExpandText:
                    out += "expand:";
                    AppendQuoted(out, entry.value.text.ToUtf8Lenient());
                    break;
                case RegistryValueType::Text:
                    AppendQuoted(out, entry.value.text.ToUtf8Lenient());
                    break;
            }
            out.push_back('\n');
        }
    }
    return out;
}

RegistryFile RegistryFile::Load(const std::string& path, RegistryLoadStatus* status) {
    auto fail = [status](RegistryLoadStatus s) {
        if (status != nullptr) {
            *status = s;
        }
        return RegistryFile();
    };
    // Non-blocking open so that a FIFO put in the file's place cannot hang start-up.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOENT means Missing; any other open error, such as a denied permission, means
        // Unreadable.
        return fail(errno == ENOENT ? RegistryLoadStatus::Missing : RegistryLoadStatus::Unreadable);
    }
    struct stat info {};
    // fstat on the open descriptor checks the very file that was opened; directories, FIFOs and
    // devices count as Unreadable.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(RegistryLoadStatus::Unreadable);
    }
    // Checked before the buffer is allocated.
    if (static_cast<unsigned long long>(info.st_size) > kMaxFileSize) {
        ::close(fd);
        return fail(RegistryLoadStatus::TooLarge);
    }
    // One byte more than the limit tells a file that grew since fstat.
    std::string text(kMaxFileSize + 1, '\0');
    std::size_t got = 0;
    // Reads until end of file or the buffer is full, retrying EINTR.
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return fail(RegistryLoadStatus::Unreadable);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file that grew past the limit leaves got at kMaxFileSize + 1, so Parse reports TooLarge.
    text.resize(got);
    return Parse(text, status);
}

// The size is checked on the serialised text, which can differ from the loaded one through escapes
// and padded numbers.
bool RegistryFile::Save(const std::string& path, FileSystem& files) const {
    if (path.empty()) {
        return false;
    }
    std::string text = Serialise();
    if (text.size() > kMaxFileSize) {
        return false;
    }
    return WriteFileAtomically(files, path, text);
}

// Names are collected first and removed only after closedir, so the directory is not changed while
// it is being read. A path without '/' searches "." for its own name.
int RegistryFile::RemoveStaleTemporaries(const std::string& path, FileSystem& files) {
    if (path.empty()) {
        return 0;
    }
    std::string directory = DirectoryOf(path);
    std::size_t slash = path.find_last_of('/');
    std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryOf(entry->d_name, baseName)) {
            stale.push_back(directory + "/" + entry->d_name);
        }
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : stale) {
        // Only regular files: a directory or link of that name is not one of ours.
        struct stat info {};
        // lstat does not follow links, so a symbolic link never counts as a regular file and is
        // never removed.
        if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            files.Unlink(name.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

// Returns the first match. Parse and Set both reuse a matching key, so each path occurs at most
// once.
RegistryFile::Key* RegistryFile::FindKey(std::string_view path) {
    for (Key& key : keys_) {
        if (EqualNoCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

const RegistryFile::Key* RegistryFile::FindKey(std::string_view path) const {
    for (const Key& key : keys_) {
        if (EqualNoCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

// Looks only at value entries; a raw line is never found, even one whose text equals the name.
RegistryFile::Entry* RegistryFile::FindEntry(Key& key, std::string_view name) {
    for (Entry& entry : key.entries) {
        if (entry.isValue && EqualNoCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

const RegistryFile::Entry* RegistryFile::FindEntry(const Key& key, std::string_view name) {
    for (const Entry& entry : key.entries) {
        if (entry.isValue && EqualNoCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

// The pointer aims into keys_ and is invalid after a Set that adds a key or an entry, since the
// vectors may reallocate.
const RegistryValue* RegistryFile::Find(std::string_view key, std::string_view name) const {
    const Key* k = FindKey(key);
    if (k == nullptr) {
        return nullptr;
    }
    const Entry* e = FindEntry(*k, name);
    return e == nullptr ? nullptr : &e->value;
}

bool RegistryFile::FindNumber(std::string_view key, std::string_view name,
                              std::uint32_t& number) const {
    const RegistryValue* v = Find(key, name);
    if (v == nullptr || v->type != RegistryValueType::Number) {
        return false;
    }
    number = v->number;
    return true;
}

// Accepts plain and expandable text alike and returns the stored text unexpanded.
bool RegistryFile::FindText(std::string_view key, std::string_view name, WideString& text) const {
    const RegistryValue* v = Find(key, name);
    if (v == nullptr || v->type == RegistryValueType::Number) {
        return false;
    }
    text = v->text;
    return true;
}

// The name is stored as given only when a new entry is added. A new entry goes after every entry
// of its key, raw lines included; a new key goes after all others.
void RegistryFile::Set(std::string_view key, std::string_view name, const RegistryValue& value) {
    Key* k = FindKey(key);
    if (k == nullptr) {
        keys_.push_back(Key{std::string(key), {}});
        k = &keys_.back();
    }
    if (Entry* e = FindEntry(*k, name)) {
        e->value = value;
        return;
    }
    Entry entry;
    entry.isValue = true;
    entry.name = std::string(name);
    entry.value = value;
    k->entries.push_back(std::move(entry));
}

void RegistryFile::SetText(std::string_view key, std::string_view name, const WideString& text) {
    Set(key, name, RegistryValue::Text(text));
}

void RegistryFile::SetExpandText(std::string_view key, std::string_view name,
                                 const WideString& text) {
    Set(key, name, RegistryValue::ExpandText(text));
}

void RegistryFile::SetNumber(std::string_view key, std::string_view name, std::uint32_t number) {
    Set(key, name, RegistryValue::Number(number));
}

// Erases the first matching value. Names are unique within a key after Parse and Set, so no other
// remains. Raw lines are never removed.
bool RegistryFile::Remove(std::string_view key, std::string_view name) {
    Key* k = FindKey(key);
    if (k == nullptr) {
        return false;
    }
    for (auto it = k->entries.begin(); it != k->entries.end(); ++it) {
        if (it->isValue && EqualNoCase(it->name, name)) {
            k->entries.erase(it);
            return true;
        }
    }
    return false;
}

bool RegistryFile::HasKey(std::string_view key) const {
    return FindKey(key) != nullptr;
}

// Counts values only, not keys, comments or raw lines.
std::size_t RegistryFile::ValueCount() const {
    std::size_t count = 0;
    for (const Key& key : keys_) {
        for (const Entry& entry : key.entries) {
            count += entry.isValue ? 1 : 0;
        }
    }
    return count;
}

std::string RegistryFile::UserSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        std::string home = HomeDirectory();
        if (home.empty()) {
            // Without a home directory there is no user file path; callers get an empty string.
            return {};
        }
        base = home + "/.config";
    }
    return base + "/farweave/settings.reg";
}

std::string RegistryFile::MachineSettingsPath() {
    const char* overridePath = std::getenv("FARWEAVE_MACHINE_SETTINGS");
    // An empty variable counts as unset.
    if (overridePath != nullptr && overridePath[0] != '\0') {
        return overridePath;
    }
    return "/etc/farweave/machine.reg";
}

}  // namespace farweave
