/*
 * Forwards each FileSystem call straight to its POSIX counterpart, so the base class adds no
 * behaviour and a test subclass can override any single call while the rest stay real.
 */
#include "values/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace farweave {

int FileSystem::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

int FileSystem::MakeTemp(char* pattern, int flags) {
    return ::mkostemp(pattern, flags);
}

int FileSystem::ChangeMode(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

ssize_t FileSystem::Write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int FileSystem::Sync(int fd) {
    return ::fsync(fd);
}

int FileSystem::Close(int fd) {
    return ::close(fd);
}

int FileSystem::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileSystem::Unlink(const char* path) {
    return ::unlink(path);
}

int FileSystem::Truncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}

// Offset 0 from SEEK_CUR reports the current position without moving it.
off_t FileSystem::Position(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

off_t FileSystem::Size(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

// One shared instance, built on first use; C++ makes that first construction happen once even
// across threads.
FileSystem& FileSystem::Posix() {
    static FileSystem posix;
    return posix;
}

}  // namespace farweave
