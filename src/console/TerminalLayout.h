#pragma once

#include <string>
#include <string_view>

#include "console/TerminalScreen.h"
#include "console/TerminalState.h"

namespace farweave {

// Lays the terminal view out for a size: the header, the line of tabs, the list of the page
// shown (or its detail, the help, the no-connection state), the status line and the keys.
class TerminalLayout {
  public:
    // Where the session stands, as the header and the no-connection state tell it.
    struct Facts {
        std::string server;
        int port = 0;
        std::string state;  // a word for the session state
        bool connected = false;
        int clients = 0;
        std::string lastRefresh;  // time of day of the last refresh; empty before one
        long long secondsAgo = 0;
        std::string progress;          // "answered/requests replies" during a long exchange
        std::string status;            // the engine's status line
        std::string connectionDetail;  // lost at, next try at
        std::string lastDataTime;      // when the connection went; empty: no last data
    };

    // The list rows a screen of this height shows.
    static int ListHeight(int height);
    // The detail or help lines a screen of this height shows.
    static int TextHeight(int height);

    // Also scrolls the list shown so that its selected row is on the screen.
    static TerminalScreen Build(int width, int height, const Facts& facts, TerminalState& state,
                                const TerminalState::Pages& pages);

    // Cells a UTF-8 text takes on the terminal: two for a wide character (CJK, most emoji),
    // none for a combining mark, under a UTF-8 locale; one for every character otherwise.
    static int Width(std::string_view text);
    // The text cut or padded with blanks to exactly width cells; a character is never split.
    static std::string Fit(std::string_view text, int width, bool right = false);
    // Cells one character takes; utf8 as Utf8Terminal() says.
    static int CharWidth(char32_t code, bool utf8);
    // The text as the terminal gets it: '?' for what it cannot show (anything beyond ASCII on
    // a terminal that is not UTF-8), one cell for each '?' as Width counts it.
    static std::string ForScreen(std::string_view text, bool utf8);
    // The locale's characters are UTF-8 (else the view shows '?' beyond ASCII).
    static bool Utf8Terminal();
};

}  // namespace farweave
