#pragma once

#include <optional>
#include <string>

#include "values/FileSystem.h"
#include "values/WideString.h"

namespace farweave {

// The text file debug messages are appended to, one line each, and what went wrong with the
// file last written. UI thread only.
class DebugOutputFile {
  public:
    enum class AppendResult {
        Written,
        Failed,    // nothing of the line stays in the file
        PartLeft,  // a part of the line stays at the file's end
    };

    // files carries the file's calls; it must outlive this.
    explicit DebugOutputFile(FileSystem& files = FileSystem::Posix());

    // Appends line to the named file. A line that cannot be written is lost; see TakeFailure.
    void Write(const WideString& path, const std::string& line);
    // Creates the named file anew with length 0; when it is the file written, lines go to it
    // again and a later failure is reported again. False when it could not be opened.
    bool Empty(const WideString& path);

    // The file that could not be written, once per file: the first line that fails sets it,
    // this hands it out and clears it, and further failures on the same file are not handed
    // out again until another file is written or the file is emptied anew.
    std::optional<WideString> TakeFailure();
    // True while lines are not appended to the named file any more: a short write left a part
    // of a line at its end that could not be cut off again, and a line after it would put that
    // part in the middle of the file. Ends when the file is emptied or another one is named.
    bool Stopped() const { return stopped_; }

    // Open with O_APPEND, append in one write, close. After a short write the part written is
    // cut off again when the file still ends with it.
    static AppendResult AppendLine(const WideString& path, const std::string& line,
                                   FileSystem& files = FileSystem::Posix());
    // Creates the file anew with length 0.
    static bool Reset(const WideString& path, FileSystem& files = FileSystem::Posix());

  private:
    FileSystem& files_;
    // The file the state below belongs to.
    WideString path_;
    bool stopped_ = false;
    bool failureReported_ = false;
    std::optional<WideString> failure_;
};

}  // namespace farweave
