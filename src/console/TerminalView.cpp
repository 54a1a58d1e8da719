/*
 * Drives ncurses for the console. Open takes over the terminal and installs a SIGWINCH handler
 * that writes a byte to a self-pipe. The program's loop polls the read end of that pipe through
 * ResizeDescriptor and calls FollowResize to take the new size. Draw paints each TerminalScreen
 * line, turning each piece's style into the attributes or colour pairs that SetUpColours fixed
 * once. ReadKeys drains the waiting keys without blocking and maps curses codes onto TerminalKeys
 * presses. The pipe is shared by the whole process and stays open after Close; Draw and ReadKeys
 * do nothing until Open succeeds.
 */
#include "console/TerminalView.h"

#include <curses.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/TerminalLayout.h"

namespace farweave {

namespace {

// The self-pipe of SIGWINCH: the handler may run on any thread, the loop polls the read end.
int gResizePipe[2] = {-1, -1};

void OnResize(int) {
    // Only async-signal-safe work happens here, and errno is restored so the interrupted code
    // never sees the write's error. A failed write to a full pipe is ignored, since a byte already
    // waiting wakes the loop just as well.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(gResizePipe[1], &byte, 1);
    errno = saved;
}

// Numbering starts at 1 because curses reserves pair 0 for the terminal's default colours.
enum Pair : short {
    kBarPair = 1,
    kTabPair,
    kErrorPair,
    kHeldPair,
    kActivePair,
    kNotePair,
    kWarningPair,
};

// Encodes one code point as UTF-8 by its range. For example, 0xE9 is under 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. Values from 0x110000 up give an empty
// string.
std::string Utf8Of(wint_t code) {
    std::string text;
    const auto c = static_cast<std::uint32_t>(code);
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

TerminalKeys::Press KeyPress(int code) {
    using Key = TerminalKeys::Key;
    switch (code) {
        case KEY_UP:
            return {Key::Up, {}};
        case KEY_DOWN:
            return {Key::Down, {}};
        case KEY_PPAGE:
            return {Key::PageUp, {}};
        case KEY_NPAGE:
            return {Key::PageDown, {}};
        case KEY_HOME:
            return {Key::Home, {}};
        case KEY_END:
            return {Key::End, {}};
        case KEY_ENTER:
            return {Key::Enter, {}};
        case KEY_BACKSPACE:
            return {Key::Backspace, {}};
        case KEY_BTAB:
            return {Key::BackTab, {}};
        case KEY_F(5):
            return {Key::Refresh, {}};
        default:
            return {Key::Other, {}};
    }
}

TerminalKeys::Press CharacterPress(wint_t code) {
    using Key = TerminalKeys::Key;
    switch (code) {
        case '\n':
        case '\r':
            return {Key::Enter, {}};
        case 27:
            return {Key::Escape, {}};
        case '\t':
            return {Key::Tab, {}};
        // Terminals send either backspace or DEL for the Backspace key, so both count.
        case 8:
        case 127:
            return {Key::Backspace, {}};
        default:
            return {Key::Character, Utf8Of(code)};
    }
}

}  // namespace

TerminalView::~TerminalView() {
    Close();
}

bool TerminalView::Open(std::FILE* out, std::FILE* in) {
    if (screen_ != nullptr) {
        return true;
    }
    // The user's locale lets the wide-character calls decode multibyte input.
    std::setlocale(LC_CTYPE, "");
    utf8_ = TerminalLayout::Utf8Terminal();
    // The pipe is made once per process and kept after Close. It is non-blocking so that neither
    // the handler's write nor FollowResize's draining can block, and close-on-exec so that
    // children do not inherit it.
    if (gResizePipe[0] < 0 && ::pipe2(gResizePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    // Ours before ncurses starts: it leaves a handler that is there alone.
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
    // A lone Escape is told from the start of a key's sequence quickly.
    ::setenv("ESCDELAY", "25", 0);
    // Because setenv was called without overwrite, an ESCDELAY the user set wins. A null terminal
    // type makes newterm use TERM.
    SCREEN* screen = newterm(nullptr, out, in);
    if (screen == nullptr) {
        return false;
    }
    screen_ = screen;
    outFd_ = fileno(out);
    set_term(screen);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // keypad turns escape sequences into the KEY_ codes that KeyPress maps. nodelay makes get_wch
    // return ERR when no key waits, which is what ends the loop in ReadKeys.
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    SetUpColours();
    getmaxyx(stdscr, height_, width_);
    return true;
}

void TerminalView::Close() {
    if (screen_ == nullptr) {
        return;
    }
    // The cursor and terminal modes are restored before the screen is freed. SIGWINCH then goes
    // back to its default, so OnResize stops writing.
    curs_set(1);
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, nullptr);
}

int TerminalView::ResizeDescriptor() const {
    return gResizePipe[0];
}

bool TerminalView::FollowResize() {
    char buffer[64];
    // Reads the pipe dry so that any number of signals since the last call count as one wake-up.
    // It drains even with the screen closed, so the descriptor stops polling readable.
    while (::read(gResizePipe[0], buffer, sizeof buffer) > 0) {
    }
    if (screen_ == nullptr) {
        return false;
    }
    winsize size{};
    // The size comes from the terminal itself; curses is resized only to a nonzero size that
    // differs from the one kept.
    if (::ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != height_ || size.ws_col != width_)) {
        resize_term(size.ws_row, size.ws_col);
    }
    // The terminal kept, cut or moved the old picture its own way: paint the next one whole.
    clearok(curscr, TRUE);
    // The kept size is compared before and after reading the size of stdscr, so true means the
    // view must be laid out again.
    const int oldWidth = width_;
    const int oldHeight = height_;
    getmaxyx(stdscr, height_, width_);
    return width_ != oldWidth || height_ != oldHeight;
}

void TerminalView::SetUpColours() {
    const char* noColour = std::getenv("NO_COLOR");
    // Colour is off when NO_COLOR is set to any non-empty value, or when the terminal has no
    // colours.
    colour_ = (noColour == nullptr || *noColour == '\0') && has_colors();
    if (!colour_) {
        return;
    }
    start_color();
    use_default_colors();
    colours256_ = COLORS >= 256;
    // Middle hues on 256 colours read on a light and on a dark background alike. The bars set
    // both colours: "white" is a dark grey in some light palettes, so on 8 colours they are black
    // on cyan, and on 256 colours a white of the colour cube that no palette changes.
    const short red = colours256_ ? 160 : COLOR_RED;
    const short amber = colours256_ ? 136 : COLOR_YELLOW;
    const short green = colours256_ ? 28 : COLOR_GREEN;
    const short blue = colours256_ ? 32 : COLOR_BLUE;
    if (colours256_) {
        init_pair(kBarPair, 231, 25);
    } else {
        init_pair(kBarPair, COLOR_BLACK, COLOR_CYAN);
    }
    init_pair(kTabPair, COLOR_BLACK, colours256_ ? 80 : COLOR_WHITE);
    init_pair(kErrorPair, red, -1);
    init_pair(kHeldPair, amber, -1);
    init_pair(kActivePair, green, -1);
    init_pair(kNotePair, blue, -1);
    init_pair(kWarningPair, COLOR_BLACK, COLOR_YELLOW);
}

int TerminalView::Attribute(TerminalScreen::Style style) const {
    using Style = TerminalScreen::Style;
    // Without colour, Active falls to the default and looks like normal text. The other styles are
    // told apart by reverse, bold, dim and underline.
    if (!colour_) {
        switch (style) {
            case Style::Bar:
            case Style::Selected:
                return A_REVERSE;
            case Style::TabShown:
                return A_REVERSE | A_BOLD;
            case Style::Heading:
                return A_BOLD | A_UNDERLINE;
            case Style::Error:
            case Style::Note:
                return A_BOLD;
            case Style::Held:
                return A_DIM;
            case Style::Warning:
                return A_BOLD | A_REVERSE;
            default:
                return A_NORMAL;
        }
    }
    switch (style) {
        case Style::Bar:
            return static_cast<int>(COLOR_PAIR(kBarPair));
        case Style::TabShown:
            // On 8 colours the page shown is told from the bar by reverse video alone.
            return colours256_ ? static_cast<int>(COLOR_PAIR(kTabPair)) | A_BOLD
                               : A_REVERSE | A_BOLD;
        case Style::Heading:
            return A_BOLD | A_UNDERLINE;
        case Style::Selected:
            return A_REVERSE;
        case Style::Error:
            return static_cast<int>(COLOR_PAIR(kErrorPair)) | A_BOLD;
        case Style::Held:
            return static_cast<int>(COLOR_PAIR(kHeldPair));
        case Style::Active:
            return static_cast<int>(COLOR_PAIR(kActivePair));
        case Style::Note:
            return static_cast<int>(COLOR_PAIR(kNotePair)) | A_BOLD;
        case Style::Warning:
            return static_cast<int>(COLOR_PAIR(kWarningPair)) | A_BOLD;
        default:
            return A_NORMAL;
    }
}

void TerminalView::Draw(const TerminalScreen& screen) {
    if (screen_ == nullptr) {
        return;
    }
    // erase clears only curses' copy of the screen; refresh at the end sends just the differences.
    erase();
    int y = 0;
    for (const TerminalScreen::Line& line : screen.lines) {
        if (y >= height_) {
            break;
        }
        move(y, 0);
        for (const TerminalScreen::Piece& piece : line.pieces) {
            attrset(Attribute(piece.style));
            addstr(TerminalLayout::ForScreen(piece.text, utf8_).c_str());
        }
        int x = getcurx(stdscr);
        // A line with a fill style carries it to the right edge. With a width of 80 and text
        // ending at column 30, hline writes 50 blanks, or 49 on the bottom row.
        if (line.fill != TerminalScreen::Style::Normal && x < width_) {
            attrset(Attribute(line.fill));
            // The bottom right cell cannot be written without scrolling: one short there.
            const int end = y == height_ - 1 ? width_ - 1 : width_;
            if (end > x) {
                hline(' ', end - x);
            }
        }
        attrset(A_NORMAL);
        ++y;
    }
    // The cursor is placed after the painting, so refresh leaves it there.
    if (screen.cursorLine >= 0) {
        curs_set(1);
        move(screen.cursorLine, screen.cursorColumn);
    } else {
        curs_set(0);
    }
    refresh();
}

std::vector<TerminalKeys::Press> TerminalView::ReadKeys() {
    std::vector<TerminalKeys::Press> presses;
    if (screen_ == nullptr) {
        return presses;
    }
    // Bounded: a paste of any length is taken in turns of the loop.
    for (int i = 0; i < 256; ++i) {
        wint_t code = 0;
        // get_wch returns KEY_CODE_YES for a function key, OK for a character, and ERR once
        // nothing waits.
        const int kind = get_wch(&code);
        if (kind == ERR) {
            break;
        }
        if (kind == KEY_CODE_YES) {
            // A resize is handled here and not passed on as a key.
            if (code == KEY_RESIZE) {
                FollowResize();
                continue;
            }
            presses.push_back(KeyPress(static_cast<int>(code)));
        } else {
            presses.push_back(CharacterPress(code));
        }
    }
    return presses;
}

}  // namespace farweave
