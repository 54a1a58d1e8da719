#pragma once

#include <sys/types.h>

#include <cstddef>

namespace farweave {

// The few file calls whose failures the settings save and the debug output file must survive.
// Each returns what the POSIX call returns and leaves errno as it does. The base class makes the
// real calls; tests substitute one that fails a chosen call (full disk, I/O error, short write).
// One virtual call per system call, never per byte.
class FileSystem {
  public:
    enum class Call { Open, MakeTemp, ChangeMode, Write, Sync, Close, Rename, Unlink, Truncate };

    virtual ~FileSystem() = default;

    virtual int Open(const char* path, int flags, mode_t mode);
    // mkostemp: pattern ends in "XXXXXX", which is replaced by the name made.
    virtual int MakeTemp(char* pattern, int flags);
    virtual int ChangeMode(int fd, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Sync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int Truncate(int fd, off_t length);

    // lseek(fd, 0, SEEK_CUR) and the size fstat reports; -1 on failure.
    static off_t Position(int fd);
    static off_t Size(int fd);

    // The real calls.
    static FileSystem& Posix();
};

}  // namespace farweave
