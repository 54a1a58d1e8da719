#pragma once

#include <cstdio>
#include <vector>

#include "console/TerminalKeys.h"
#include "console/TerminalScreen.h"

namespace farweave {

// The ncurses side of the terminal view and nothing else: paints a TerminalScreen, reads the
// keys waiting, and follows the terminal's size. Colours stand for the row tints on 8- and
// 256-colour terminals; with NO_COLOR set or no colours, attributes alone tell them apart.
class TerminalView {
  public:
    TerminalView() = default;
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Takes over the terminal on these streams; false when it is not one ncurses can drive.
    bool Open(std::FILE* out, std::FILE* in);
    // Gives the terminal back as it was; also on a terminal that went away.
    void Close();

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Readable after the terminal's size changed (SIGWINCH).
    int ResizeDescriptor() const;
    // Takes the new size; true when it changed.
    bool FollowResize();

    void Draw(const TerminalScreen& screen);
    // Every key waiting, without blocking.
    std::vector<TerminalKeys::Press> ReadKeys();

  private:
    int Attribute(TerminalScreen::Style style) const;
    void SetUpColours();

    void* screen_ = nullptr;  // SCREEN*, kept out of this header
    int outFd_ = -1;
    bool colour_ = false;
    bool colours256_ = false;
    bool utf8_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace farweave
