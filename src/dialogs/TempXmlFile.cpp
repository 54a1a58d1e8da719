/*
 * Creates an exclusively owned XML file in the temporary directory. Its name is a prefix, the
 * local time as hhmmss, a random part and a suffix. The object owns the descriptor and deletes the
 * file when it dies. Moving leaves the source with descriptor -1 and an empty path, so that source
 * removes nothing. Write replaces the whole contents each time.
 */
#include "dialogs/TempXmlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace farweave {

namespace {

constexpr char kRandomPart[] = "XXXXXX";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string TempXmlFile::Directory() {
    // TMP wins over TEMP, an unset or empty variable is skipped, and /tmp is the last resort.
    for (const char* name : {"TMP", "TEMP"}) {
        std::string value = Variable(name);
        if (!value.empty()) {
            return value;
        }
    }
    return "/tmp";
}

TempXmlFile::TimeOfDay TempXmlFile::Now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<TempXmlFile> TempXmlFile::Create() {
    return Create(Directory(), Now());
}

std::optional<TempXmlFile> TempXmlFile::Create(const std::string& directory, TimeOfDay time) {
    char clock[16];
    // Each field is taken mod 100 so the clock stays six digits: 9:05:07 gives 090507.
    std::snprintf(clock, sizeof clock, "%02d%02d%02d", time.hour % 100, time.minute % 100,
                  time.second % 100);
    std::string path = directory;
    // A slash is added unless the directory already ends in one; an empty directory yields a name
    // under the root.
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path += kPrefix;
    path += clock;
    path += kRandomPart;
    path += kSuffix;
    // mkostemps rewrites the template in place, so it needs a writable NUL-terminated copy.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // mkostemps creates the file exclusively with mode 0600 and fills in the random part.
    int fd = ::mkostemps(name.data(), static_cast<int>(sizeof kSuffix - 1), O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return TempXmlFile(std::string(name.data()), fd);
}

TempXmlFile::TempXmlFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

TempXmlFile::TempXmlFile(TempXmlFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
    other.path_.clear();
}

TempXmlFile& TempXmlFile::operator=(TempXmlFile&& other) noexcept {
    if (this != &other) {
        // The file this object held is removed before it takes over the other's.
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TempXmlFile::~TempXmlFile() {
    Remove();
}

bool TempXmlFile::Write(std::string_view bytes) {
    if (fd_ < 0) {
        return false;
    }
    int rc;
    do {
        // Truncating first means a shorter write leaves no tail of earlier contents; EINTR is
        // retried.
        rc = ::ftruncate(fd_, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite at the count already written, so a partial write resumes where it stopped
        // whatever the file position is.
        ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written counts as failure so the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void TempXmlFile::Remove() {
    if (fd_ < 0) {
        return;
    }
    // Only the file this object created goes: in a directory without the sticky bit someone
    // else may have put another file under the name since.
    struct stat own {};
    struct stat named {};
    if (::fstat(fd_, &own) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        own.st_dev == named.st_dev && own.st_ino == named.st_ino) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace farweave
