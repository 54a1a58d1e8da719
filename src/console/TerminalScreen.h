#pragma once

#include <string>
#include <vector>

namespace farweave {

// One picture of the terminal view: lines of styled pieces, laid out to the terminal's size.
// The screen layer only paints it; tests read it as text.
struct TerminalScreen {
    enum class Style {
        Normal,
        Bar,  // header and key line
        TabShown,
        Tab,
        Heading,
        Selected,
        Error,
        Held,
        Active,
        Note,     // outcome texts and the no-connection state
        Warning,  // a question awaiting y or n, a filter not applied
    };

    struct Piece {
        std::string text;  // UTF-8, printable
        Style style = Style::Normal;
    };

    struct Line {
        std::vector<Piece> pieces;
        // The rest of the line after the pieces.
        Style fill = Style::Normal;
    };

    int width = 0;
    int height = 0;
    std::vector<Line> lines;
    // Where the cursor stands while text is typed; -1: hidden.
    int cursorLine = -1;
    int cursorColumn = -1;

    // The lines as plain text, one per line, without styles.
    std::string PlainText() const {
        std::string text;
        for (const Line& line : lines) {
            for (const Piece& piece : line.pieces) {
                text += piece.text;
            }
            text += '\n';
        }
        return text;
    }
};

}  // namespace farweave
