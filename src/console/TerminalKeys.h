#pragma once

#include <string>

namespace farweave {

// What the terminal view makes of a key, in each of its modes. The screen layer turns the
// terminal's key codes into a Press; everything after that is plain logic.
class TerminalKeys {
  public:
    enum class Key {
        Character,  // text holds it (UTF-8)
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        Enter,
        Escape,
        Backspace,
        Tab,
        BackTab,
        Refresh,  // F5
        Other,
    };

    struct Press {
        Key key = Key::Other;
        std::string text;
    };

    enum class Mode { List, Filter, Prompt, Confirm, Detail, Help };

    enum class Action {
        None,
        Quit,
        ShowTab,  // tab holds which
        NextTab,
        PreviousTab,
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        SortLeft,
        SortRight,
        SortReverse,
        BeginFilter,
        Detail,
        Refresh,
        Start,
        Enable,
        Disable,
        Stop,
        Kill,  // disconnect a client, stop an asynchronous process
        // A command on the page shown or on all its processes; text holds the key, whose
        // command depends on the page.
        PageCommand,
        Pause,
        Help,
        Reconnect,
        LastData,
        Yes,
        No,
        Accept,
        Cancel,
        Type,  // text holds what to add
        Erase,
        Close,
    };

    struct Decision {
        Action action = Action::None;
        int tab = 0;
        std::string text;
    };

    static Decision Decide(const Press& press, Mode mode);
    static Press Character(char c) { return {Key::Character, std::string(1, c)}; }
};

}  // namespace farweave
