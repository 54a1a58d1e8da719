#include "transport/MachineSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace farweave {

namespace {

std::mutex pathMutex;
std::string pathOverride;

constexpr std::string_view kHeader = "Farweave Settings 1";

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads a quoted name from the start of line; on success line is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& line) {
    if (line.empty() || line.front() != '"') {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            line.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\' && i + 1 < line.size()) {
            c = line[++i];
            if (c == 'n') {
                c = '\n';
            } else if (c == 'r') {
                c = '\r';
            } else if (c == 't') {
                c = '\t';
            }
        }
        text.push_back(c);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ParseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        std::uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<std::uint32_t>(c - '0');
        } else if (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') {
            d = static_cast<std::uint32_t>(LowerAscii(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = (value << 4) | d;
    }
    return value;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    // Non-blocking, so that a FIFO in place of the file cannot stall the opening of a socket.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= MachineSettings::kMaxFileSize) {
        std::string text;
        char chunk[4096];
        bool ok = true;
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
            if (text.size() > MachineSettings::kMaxFileSize) {
                ok = false;
                break;
            }
        }
        if (ok) {
            result = std::move(text);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

std::string MachineSettings::Path() {
    {
        std::lock_guard lock(pathMutex);
        if (!pathOverride.empty()) {
            return pathOverride;
        }
    }
    const char* fromEnvironment = std::getenv(kPathVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return kDefaultPath;
}

void MachineSettings::SetPath(std::string path) {
    std::lock_guard lock(pathMutex);
    pathOverride = std::move(path);
}

std::optional<std::uint32_t> MachineSettings::ReadDword(std::string_view key,
                                                        std::string_view name) {
    std::optional<std::string> text = ReadSmallFile(Path());
    if (!text) {
        return std::nullopt;
    }
    return FindDword(*text, key, name);
}

std::optional<std::uint32_t> MachineSettings::FindDword(std::string_view fileText,
                                                        std::string_view key,
                                                        std::string_view name) {
    if (fileText.size() > kMaxFileSize) {
        return std::nullopt;
    }
    bool headerSeen = false;
    bool inKey = false;
    std::optional<std::uint32_t> found;
    while (!fileText.empty()) {
        std::size_t end = fileText.find('\n');
        std::string_view line = Trim(fileText.substr(0, end));
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (!headerSeen) {
            if (line != kHeader) {
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() == ']') {
                inKey = EqualsIgnoringCase(line.substr(1, line.size() - 2), key);
            }
            continue;
        }
        if (!inKey) {
            continue;
        }
        std::optional<std::string> valueName = TakeQuoted(line);
        constexpr std::string_view kDwordPrefix = "=dword:";
        if (!valueName || !EqualsIgnoringCase(*valueName, name) ||
            !line.starts_with(kDwordPrefix)) {
            continue;
        }
        if (std::optional<std::uint32_t> value = ParseHex(line.substr(kDwordPrefix.size()))) {
            found = value;
        }
    }
    return found;
}

}  // namespace farweave
