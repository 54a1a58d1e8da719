#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <vector>

#include "values/FileSystem.h"

namespace farweave::testing {

// The real calls, except those a test chose to fail: the nth call of one kind (counted from 1)
// and the `times - 1` after it (times 0: every call from the nth on). A failed call does nothing
// and returns -1 with the chosen errno; a failed Close still closes, as a real one does. A Write
// given shortBytes writes that many bytes for real and returns the count.
class FaultyFileSystem : public FileSystem {
  public:
    struct Fault {
        Call call = Call::Write;
        int nth = 1;
        int error = EIO;
        int times = 1;
        long shortBytes = -1;
    };

    void Add(const Fault& fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_.push_back(fault);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_.clear();
    }
    int Calls(Call call) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_[Index(call)];
    }

    int Open(const char* path, int flags, mode_t mode) override {
        return Fails(Call::Open) ? -1 : FileSystem::Open(path, flags, mode);
    }
    int MakeTemp(char* pattern, int flags) override {
        return Fails(Call::MakeTemp) ? -1 : FileSystem::MakeTemp(pattern, flags);
    }
    int ChangeMode(int fd, mode_t mode) override {
        return Fails(Call::ChangeMode) ? -1 : FileSystem::ChangeMode(fd, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        long shortBytes = -1;
        if (Fails(Call::Write, &shortBytes)) {
            if (shortBytes < 0) {
                return -1;
            }
            return FileSystem::Write(fd, data,
                                     std::min(size, static_cast<std::size_t>(shortBytes)));
        }
        return FileSystem::Write(fd, data, size);
    }
    int Sync(int fd) override { return Fails(Call::Sync) ? -1 : FileSystem::Sync(fd); }
    int Close(int fd) override {
        if (Fails(Call::Close)) {
            int error = errno;
            FileSystem::Close(fd);
            errno = error;
            return -1;
        }
        return FileSystem::Close(fd);
    }
    int Rename(const char* from, const char* to) override {
        return Fails(Call::Rename) ? -1 : FileSystem::Rename(from, to);
    }
    int Unlink(const char* path) override {
        return Fails(Call::Unlink) ? -1 : FileSystem::Unlink(path);
    }
    int Truncate(int fd, off_t length) override {
        return Fails(Call::Truncate) ? -1 : FileSystem::Truncate(fd, length);
    }

  private:
    static constexpr std::size_t kCalls = 9;
    static std::size_t Index(Call call) { return static_cast<std::size_t>(call); }

    // Counts the call; true (errno set) when a fault covers it. shortBytes, when asked for,
    // receives the fault's short write (-1 for none).
    bool Fails(Call call, long* shortBytes = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = ++counts_[Index(call)];
        for (const Fault& fault : faults_) {
            if (fault.call != call || n < fault.nth ||
                (fault.times > 0 && n >= fault.nth + fault.times)) {
                continue;
            }
            if (shortBytes != nullptr) {
                *shortBytes = fault.shortBytes;
            }
            errno = fault.error;
            return true;
        }
        return false;
    }

    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    std::array<int, kCalls> counts_{};
};

}  // namespace farweave::testing
