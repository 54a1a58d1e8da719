#include "pages/DebugOutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace farweave {

namespace {

// A FIFO or a terminal given as the output file must not block the thread that writes.
constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kOutputMode = 0644;

int OpenOutput(FileSystem& files, const WideString& path, int extraFlags) {
    std::string name = path.ToNarrow();
    if (name.empty()) {
        return -1;
    }
    int fd;
    do {
        fd = files.Open(name.c_str(), kOutputFlags | extraFlags, kOutputMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// True when the file exists and holds nothing: a part line left behind is gone with its content.
bool IsEmptyOutput(FileSystem& files, const WideString& path) {
    int fd = OpenOutput(files, path, O_APPEND);
    if (fd < 0) {
        return false;
    }
    bool empty = FileSystem::Size(fd) == 0;
    files.Close(fd);
    return empty;
}

}  // namespace

DebugOutputFile::DebugOutputFile(FileSystem& files) : files_(files) {}

void DebugOutputFile::Write(const WideString& path, const std::string& line) {
    if (path != path_) {
        path_ = path;
        stopped_ = false;
        failureReported_ = false;
    }
    // Emptied since the stop (the options' reset or by hand): it starts afresh.
    if (stopped_ && IsEmptyOutput(files_, path)) {
        stopped_ = false;
        failureReported_ = false;
    }
    AppendResult result = stopped_ ? AppendResult::Failed : AppendLine(path, line, files_);
    if (result == AppendResult::Written) {
        return;
    }
    stopped_ = stopped_ || result == AppendResult::PartLeft;
    if (!failureReported_) {
        failureReported_ = true;
        failure_ = path;
    }
}

bool DebugOutputFile::Empty(const WideString& path) {
    if (!Reset(path, files_)) {
        return false;
    }
    if (path == path_) {
        stopped_ = false;
        failureReported_ = false;
    }
    return true;
}

std::optional<WideString> DebugOutputFile::TakeFailure() {
    return std::exchange(failure_, std::nullopt);
}

DebugOutputFile::AppendResult DebugOutputFile::AppendLine(const WideString& path,
                                                          const std::string& line,
                                                          FileSystem& files) {
    int fd = OpenOutput(files, path, O_APPEND);
    if (fd < 0) {
        return AppendResult::Failed;
    }
    ssize_t written;
    do {
        written = files.Write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    AppendResult result = AppendResult::Written;
    if (written != static_cast<ssize_t>(line.size())) {
        result = AppendResult::Failed;
        // The part written would end up in the middle of the file once a later line got in:
        // cut it off while the file still ends with it. On O_APPEND the offset is the end of
        // what this write put there.
        if (written > 0) {
            off_t end = FileSystem::Position(fd);
            if (end < written || FileSystem::Size(fd) != end ||
                files.Truncate(fd, end - written) != 0) {
                result = AppendResult::PartLeft;
            }
        }
    }
    files.Close(fd);
    return result;
}

bool DebugOutputFile::Reset(const WideString& path, FileSystem& files) {
    int fd = OpenOutput(files, path, O_TRUNC);
    if (fd < 0) {
        return false;
    }
    files.Close(fd);
    return true;
}

}  // namespace farweave
