/*
 * Maps a key press to an action for the terminal view's current mode, keeping no state of its own.
 * Decide picks a handler by mode. List mode takes movement keys, named keys and one-character
 * commands; the filter and prompt modes edit text; confirm, detail and help accept only a few
 * keys. A Decision carries the action plus a tab index for ShowTab and text for Type and
 * PageCommand.
 */
#include "console/TerminalKeys.h"

namespace farweave {

namespace {

using Action = TerminalKeys::Action;
using Key = TerminalKeys::Key;

// A Decision with tab 0 and no text.
TerminalKeys::Decision Plain(Action action) {
    return {action, 0, {}};
}

// Keys that move through a list or a text shown whole.
Action Movement(Key key) {
    // Returns None for any key that is not a movement key, so callers fall through to their own
    // keys.
    switch (key) {
        case Key::Up:
            return Action::Up;
        case Key::Down:
            return Action::Down;
        case Key::PageUp:
            return Action::PageUp;
        case Key::PageDown:
            return Action::PageDown;
        case Key::Home:
            return Action::Home;
        case Key::End:
            return Action::End;
        default:
            return Action::None;
    }
}

// Movement keys are checked first, so they act the same in the list as in detail and help. Only a
// Character press whose text is exactly one byte reaches the letter table; empty text or a
// multi-byte UTF-8 character yields None.
TerminalKeys::Decision InList(const TerminalKeys::Press& press) {
    if (Action moved = Movement(press.key); moved != Action::None) {
        return Plain(moved);
    }
    switch (press.key) {
        case Key::Enter:
            return Plain(Action::Detail);
        case Key::Tab:
            return Plain(Action::NextTab);
        case Key::BackTab:
            return Plain(Action::PreviousTab);
        case Key::Refresh:
            return Plain(Action::Refresh);
        case Key::Character:
            break;
        default:
            return Plain(Action::None);
    }
    if (press.text.size() != 1) {
        return Plain(Action::None);
    }
    const char c = press.text[0];
    // Digits 1 to 4 pick a tab by zero-based index: '3' gives tab 2.
    if (c >= '1' && c <= '4') {
        return {Action::ShowTab, c - '1', {}};
    }
    switch (c) {
        case 'q':
        case 'Q':
            return Plain(Action::Quit);
        case '<':
            return Plain(Action::SortLeft);
        case '>':
            return Plain(Action::SortRight);
        case 'i':
            return Plain(Action::SortReverse);
        case '/':
            return Plain(Action::BeginFilter);
        case 's':
            return Plain(Action::Start);
        case 'e':
            return Plain(Action::Enable);
        case 'd':
            return Plain(Action::Disable);
        case 'x':
            return Plain(Action::Stop);
        case 'k':
            return Plain(Action::Kill);
        case 'p':
            return Plain(Action::Pause);
        case '?':
        case 'h':
            return Plain(Action::Help);
        case 'r':
            return Plain(Action::Reconnect);
        case 'l':
            return Plain(Action::LastData);
        // These letters pass on as PageCommand with the key in text, so the shown page decides
        // their meaning. Upper and lower case differ: 's' is Start, while 'S' goes to the page.
        case 'S':
        case 'E':
        case 'D':
        case 'P':
        case 'W':
        case 'R':
        case 'C':
        case 'F':
        case 'c':
        case 'o':
            return {Action::PageCommand, 0, press.text};
        default:
            return Plain(Action::None);
    }
}

// Enter, Escape and Backspace edit the text. Any other named key, movement included, does nothing
// while text is typed.
TerminalKeys::Decision InText(const TerminalKeys::Press& press) {
    switch (press.key) {
        case Key::Enter:
            return Plain(Action::Accept);
        case Key::Escape:
            return Plain(Action::Cancel);
        case Key::Backspace:
            return Plain(Action::Erase);
        case Key::Character:
            // Control characters never enter a text; a pasted line break ends nothing.
            if (press.text.empty() || static_cast<unsigned char>(press.text[0]) < 0x20 ||
                press.text[0] == 0x7f) {
                return Plain(Action::None);
            }
            // Only the first byte is checked; the whole text is added, so a multi-byte UTF-8
            // character arrives in one piece.
            return {Action::Type, 0, press.text};
        default:
            return Plain(Action::None);
    }
}

}  // namespace

// Each mode returns from its own case. The return after the switch covers a value outside the
// enumeration.
TerminalKeys::Decision TerminalKeys::Decide(const Press& press, Mode mode) {
    switch (mode) {
        case Mode::List:
            return InList(press);
        case Mode::Filter:
        case Mode::Prompt:
            return InText(press);
        case Mode::Confirm:
            // Only y or Y confirms. Escape, n, N and q refuse, and any other key leaves the
            // question open.
            if (press.key == Key::Character && (press.text == "y" || press.text == "Y")) {
                return Plain(Action::Yes);
            }
            if (press.key == Key::Escape ||
                (press.key == Key::Character &&
                 (press.text == "n" || press.text == "N" || press.text == "q"))) {
                return Plain(Action::No);
            }
            return Plain(Action::None);
        case Mode::Detail:
            if (Action moved = Movement(press.key); moved != Action::None) {
                return Plain(moved);
            }
            // Enter closes the detail as well, so Enter opens and closes it in turn from the list.
            if (press.key == Key::Escape || press.key == Key::Enter ||
                (press.key == Key::Character && press.text == "q")) {
                return Plain(Action::Close);
            }
            return Plain(Action::None);
        case Mode::Help:
            // The help scrolls on a short terminal; any other key closes it.
            if (Action moved = Movement(press.key); moved != Action::None) {
                return Plain(moved);
            }
            // Everything that is not movement, Escape included, closes the help.
            return Plain(Action::Close);
    }
    return Plain(Action::None);
}

}  // namespace farweave
