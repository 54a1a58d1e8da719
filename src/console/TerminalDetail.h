#pragma once

#include <string>
#include <vector>

namespace farweave {

class AsyncProcessPage;
class DebugMessagePage;
class TerminalPageSource;

// The detail of one row as lines of text, safe to print: each column under its heading, the
// debug message's whole text, an asynchronous process's return value as an indented document.
class TerminalDetail {
  public:
    static std::vector<std::string> Cells(const TerminalPageSource& source, int row);
    static std::vector<std::string> Message(const DebugMessagePage& page, int row);
    static std::vector<std::string> Process(const AsyncProcessPage& page, int row);
    // A text's lines, each printable; tabs become blanks.
    static std::vector<std::string> Lines(const std::string& text);
};

}  // namespace farweave
