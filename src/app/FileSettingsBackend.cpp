/*
 * Keeps settings in one file on disk. ReadAll loads it without locking. Update creates the parent
 * directories, takes an exclusive flock on the directory, removes leftover temporaries, reloads
 * the file, applies the caller's change and saves through the FileSystem. The lock is held for the
 * whole of Update, so other writers that use the same lock cannot interleave with its read, change
 * and save. A file that loads with a status other than Loaded or Missing is renamed to
 * "<path>.bad" before it is replaced.
 */
#include "app/FileSettingsBackend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace farweave {

namespace {

// "a/b" gives "a", "/a" gives "/", and "a" gives ".".
std::string ParentDirectory(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the directory and its missing parents, private to the user.
bool MakeDirectories(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    std::string parent = ParentDirectory(directory);
    // The recursion ends at "/" or ".", whose parent is themselves. Accepting EEXIST covers a
    // directory created by someone else after the stat.
    if (parent != directory && !MakeDirectories(parent)) {
        return false;
    }
    return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

class DirectoryLock {
  public:
    explicit DirectoryLock(const std::string& directory)
        : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            // Retries only when a signal interrupts the wait.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DirectoryLock() {
        // Closing the descriptor releases the flock.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace

FileSettingsBackend::FileSettingsBackend()
    : FileSettingsBackend(RegistryFile::UserSettingsPath()) {}

FileSettingsBackend::FileSettingsBackend(std::string path)
    : FileSettingsBackend(std::move(path), FileSystem::Posix()) {}

FileSettingsBackend::FileSettingsBackend(std::string path, FileSystem& files)
    : path_(std::move(path)), files_(files) {}

bool FileSettingsBackend::ReadAll(RegistryFile& values) {
    // An empty path always fails. A missing file counts as success.
    if (path_.empty()) {
        return false;
    }
    RegistryLoadStatus status{};
    values = RegistryFile::Load(path_, &status);
    return status == RegistryLoadStatus::Loaded || status == RegistryLoadStatus::Missing;
}

bool FileSettingsBackend::Update(const std::function<void(RegistryFile&)>& change) {
    if (path_.empty()) {
        return false;
    }
    std::string directory = ParentDirectory(path_);
    if (!MakeDirectories(directory)) {
        return false;
    }
    DirectoryLock lock(directory);
    if (!lock.Held()) {
        return false;
    }
    // Under the lock no other monitor is saving, so every temporary file there is a leftover.
    RegistryFile::RemoveStaleTemporaries(path_, files_);
    RegistryLoadStatus status{};
    // The file is read under the lock, so the change is applied on top of whatever another writer
    // saved last.
    RegistryFile values = RegistryFile::Load(path_, &status);
    if (status != RegistryLoadStatus::Loaded && status != RegistryLoadStatus::Missing) {
        std::string aside = path_ + ".bad";
        // If the rename fails, nothing is written and the unusable file stays as it was.
        if (files_.Rename(path_.c_str(), aside.c_str()) != 0) {
            return false;
        }
    }
    change(values);
    return values.Save(path_, files_);
}

}  // namespace farweave
