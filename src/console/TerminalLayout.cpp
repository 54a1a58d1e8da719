/*
 * Builds a TerminalScreen, a list of styled lines plus a cursor position, for a given terminal
 * size from the view's state and the session facts. Build stacks a header bar and the tab line,
 * then a body, then a status line and a key or typing line. The body is the help or detail text,
 * the no-connection notice or the shown page's list, cut or padded so the last two lines sit at
 * the bottom. Widths are counted in terminal cells with wcwidth after decoding UTF-8. Fit cuts or
 * pads each piece to exactly the cells it is given, and ColumnWidths decides how a list's columns
 * share the width.
 */
#include "console/TerminalLayout.h"

#include <langinfo.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/ConsoleSnapshot.h"
#include "console/TerminalPageSource.h"
#include "console/TerminalTexts.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

using Style = TerminalScreen::Style;
using Line = TerminalScreen::Line;

// Header, tabs and headings above the list; the status and key lines below it.
constexpr int kLinesAbove = 3;
constexpr int kLinesBelow = 2;
// Blanks between two columns on screen; columns off screen take no gap.
constexpr int kColumnGap = 2;
// A column wider than this is cut unless it is the last, which takes what is left.
constexpr int kWidestColumn = 40;
// The smallest width the last two shrinking steps cut a column to, and the least a flexible last
// column keeps.
constexpr int kNarrowestColumn = 4;
// Longer texts are cut down to this before any column leaves the screen.
constexpr int kLongText = 24;
// A text at the end of the line keeps at least this much of the width.
constexpr int kShortestText = 10;

// Indexed by tab number, in the order the keys 1 to 4 pick.
constexpr std::array<unsigned, kTabCount> kTabTitles = {
    StringId::ClientsTab, StringId::DebugMessagesTab, StringId::PeriodicProcessesTab,
    StringId::AsyncProcessesTab};
// Each page's own key hints, in the same order as kTabTitles.
constexpr std::array<unsigned, kTabCount> kTabKeys = {
    StringId::TermKeysClients, StringId::TermKeysDebug, StringId::TermKeysPeriodic,
    StringId::TermKeysAsync};
// The keys of the commands on a whole page; 0: none.
constexpr std::array<unsigned, kTabCount> kPageKeyHints = {
    0, StringId::TermKeysDebugAll, StringId::TermKeysPeriodicAll, StringId::TermKeysAsyncAll};

using terminal_texts::Formatted;
using terminal_texts::Text;

// A full-width line in one style: the text is fitted to width, and fill carries the style across
// the rest of the row.
Line Bar(std::string text, int width, Style style) {
    Line line;
    line.pieces.push_back({TerminalLayout::Fit(text, width), style});
    line.fill = style;
    return line;
}

Line Blank() {
    return Line{};
}

// Row tints become styles; None falls through to Normal.
Style TintStyle(TerminalPageSource::Tint tint) {
    switch (tint) {
        case TerminalPageSource::Tint::Error:
            return Style::Error;
        case TerminalPageSource::Tint::Held:
            return Style::Held;
        case TerminalPageSource::Tint::Active:
            return Style::Active;
        case TerminalPageSource::Tint::None:
            break;
    }
    return Style::Normal;
}

std::string HeaderText(const TerminalLayout::Facts& facts) {
    // The client count is shown only while connected.
    std::string text = " " + facts.server + ":" + std::to_string(facts.port) + "  " + facts.state;
    if (facts.connected) {
        text += "  " + Formatted(StringId::TermClientCount, facts.clients);
    }
    text += "  ";
    // secondsAgo is capped at 2^30 before it becomes an int, so a very old refresh cannot overflow
    // the argument.
    text += facts.lastRefresh.empty()
                ? Text(StringId::TermNotRefreshed)
                : Formatted(StringId::TermLastRefresh, WideString::FromUtf8(facts.lastRefresh),
                            static_cast<int>(std::min<long long>(facts.secondsAgo, 1 << 30)));
    if (!facts.progress.empty()) {
        text += "  [" + facts.progress + "]";
    }
    return text;
}

// Each label is "n title", bracketed when shown and padded with one blank on each side otherwise,
// so a label keeps the same width whichever tab is shown. The loop stops once no room is left, and
// a normal blank follows a label only while there is room.
Line TabLine(const TerminalState& state, int width) {
    Line line;
    int used = 0;
    for (int tab = 0; tab < kTabCount; ++tab) {
        const bool shown = static_cast<Tab>(tab) == state.ShownTab();
        std::string label =
            std::to_string(tab + 1) + " " + Text(kTabTitles[static_cast<std::size_t>(tab)]);
        // Brackets mark the page shown without colour too.
        label = shown ? "[" + label + "]" : " " + label + " ";
        const int room = width - used;
        if (room <= 0) {
            break;
        }
        // Fitting a label to its own width never pads; only a label longer than the room left is
        // cut.
        label = TerminalLayout::Fit(label, std::min(room, TerminalLayout::Width(label)));
        used += TerminalLayout::Width(label);
        line.pieces.push_back({label, shown ? Style::TabShown : Style::Tab});
        if (used < width) {
            line.pieces.push_back({" ", Style::Normal});
            ++used;
        }
    }
    return line;
}

// Widths that fit the headings and the rows on screen into the terminal's width. Long texts
// give way first, down to a readable length; then columns leave from the right (never the first,
// the one sorted by, or a text at the end, which takes what is left): a number or a time cut
// short reads as another one, and a heading cut short names no column. Only a terminal too
// narrow for the rest has cells cut further. A column off screen is 0 wide.
std::vector<int> ColumnWidths(const TerminalPageSource& source, const std::vector<int>& rows,
                              int width, std::optional<int> sortColumn) {
    const int count = source.ColumnCount();
    std::vector<int> widths(static_cast<std::size_t>(count), 0);
    for (int column = 0; column < count; ++column) {
        int content = 0;
        for (int row : rows) {
            content = std::max(content, TerminalLayout::Width(source.Text(row, column)));
        }
        // One more for the sort mark.
        const int heading = TerminalLayout::Width(source.Heading(column)) + 1;
        // Only the last column may be as wide as the terminal; the others stop at kWidestColumn.
        const int widest = column + 1 < count ? kWidestColumn : width;
        // Each column starts at the wider of its on-screen content and its heading plus mark: a
        // heading 5 wide over cells up to 12 gives 12.
        widths[static_cast<std::size_t>(column)] = std::min(std::max(content, heading), widest);
    }
    if (count == 0) {
        return widths;
    }
    // A text at the end is cut to what is left rather than leave.
    const bool flexibleLast = count > 1 && !source.RightAligned(count - 1);
    const auto last = static_cast<std::size_t>(count - 1);
    // total sums the columns still shown plus the gaps between them; a width of 0 is off screen.
    auto total = [&] {
        int sum = 0;
        int shown = 0;
        for (std::size_t at = 0; at < widths.size(); ++at) {
            if (widths[at] > 0) {
                sum +=
                    flexibleLast && at == last ? std::min(widths[at], kShortestText) : widths[at];
                ++shown;
            }
        }
        return sum + kColumnGap * std::max(0, shown - 1);
    };
    // Step one takes one cell at a time from the widest left-aligned column above kLongText, the
    // earliest on a tie. Widths 40 and 30 that are 10 over: the 40 drops to 30 and the total fits.
    // Right-aligned columns are never cut here.
    while (total() > width) {
        std::optional<std::size_t> widest;
        for (std::size_t at = 0; at < widths.size(); ++at) {
            if (!source.RightAligned(static_cast<int>(at)) && widths[at] > kLongText &&
                (!widest || widths[at] > widths[*widest])) {
                widest = at;
            }
        }
        if (!widest) {
            break;
        }
        --widths[*widest];
    }
    // Step two sets columns to 0 from the right while the total is too wide, skipping column 0,
    // the sort column and a flexible last column. An empty sortColumn equals no column.
    for (int column = count - 1; column > 0 && total() > width; --column) {
        if (column == sortColumn || (flexibleLast && column == count - 1)) {
            continue;
        }
        widths[static_cast<std::size_t>(column)] = 0;
    }
    // The flexible last column takes what the others leave, within its content width and at least
    // kNarrowestColumn. At width 80, with the others and their gaps at 70, a last column of 30
    // becomes 10.
    if (flexibleLast) {
        const int others = total() - std::min(widths[last], kShortestText);
        widths[last] = std::max(kNarrowestColumn, std::min(widths[last], width - others));
    }
    // Too narrow even so: the widest columns give way, down to a few characters.
    for (int over = total() - width; over > 0; --over) {
        auto widest = std::max_element(widths.begin(), widths.end());
        if (*widest <= kNarrowestColumn) {
            break;
        }
        --*widest;
    }
    return widths;
}

// Joins the cells of the columns on screen, each fitted to its width and right-aligned where the
// source says, with kColumnGap blanks between them. widths needs an entry for each cell index.
Line CellsLine(const std::vector<std::string>& cells, const std::vector<int>& widths,
               const TerminalPageSource& source, int width, Style style) {
    std::string text;
    bool first = true;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (widths[column] == 0) {
            continue;
        }
        if (!first) {
            text += std::string(kColumnGap, ' ');
        }
        first = false;
        text += TerminalLayout::Fit(cells[column], widths[column],
                                    source.RightAligned(static_cast<int>(column)));
    }
    Line line;
    line.pieces.push_back({TerminalLayout::Fit(text, width), style});
    line.fill = style;
    return line;
}

// Returns the number of columns that did not fit.
int AddList(TerminalScreen& screen, TerminalState& state, const TerminalPageSource& source,
            int height) {
    // Only the rows in the scrolled window are measured, so column widths follow what is on screen
    // and can change as the list scrolls.
    TerminalListState& list = state.List(state.ShownTab());
    const std::vector<int>& shown = list.Shown();
    const int top = list.ScrollTop(height);
    std::vector<int> rows;
    // rows holds the source row numbers for positions top to top + height - 1 of the shown list.
    for (int i = top; i < std::min<int>(top + height, static_cast<int>(shown.size())); ++i) {
        rows.push_back(shown[static_cast<std::size_t>(i)]);
    }
    const std::vector<int> widths = ColumnWidths(source, rows, screen.width, list.SortColumn());
    std::vector<std::string> headings;
    for (int column = 0; column < source.ColumnCount(); ++column) {
        std::string heading = source.Heading(column);
        // The mark takes the one cell ColumnWidths reserved beside each heading.
        if (list.SortColumn() == column) {
            heading += list.SortAscending() ? "^" : "v";
        }
        headings.push_back(std::move(heading));
    }
    screen.lines.push_back(CellsLine(headings, widths, source, screen.width, Style::Heading));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        for (int column = 0; column < source.ColumnCount(); ++column) {
            cells.push_back(source.Text(rows[i], column));
        }
        // Selected is a position in the shown list, so it is compared with top + i, not with the
        // source row.
        const bool selected = list.Selected() == top + static_cast<int>(i);
        screen.lines.push_back(
            CellsLine(cells, widths, source, screen.width,
                      selected ? Style::Selected : TintStyle(source.RowTint(rows[i]))));
    }
    // Columns that ColumnWidths set to 0 are the ones reported as off screen.
    return static_cast<int>(std::count(widths.begin(), widths.end(), 0));
}

// Lines of a text, each cut to the width, from first on.
void AddText(TerminalScreen& screen, const std::vector<std::string>& lines, int first, int height) {
    // Adds at most height lines starting at first; a first past the end adds nothing.
    for (int i = first; i < std::min<int>(first + height, static_cast<int>(lines.size())); ++i) {
        screen.lines.push_back(
            Bar(lines[static_cast<std::size_t>(i)], screen.width, Style::Normal));
    }
}

// The lines are centred in the body, vertically by blank lines and horizontally by a leading
// indent in the Note text. The rest of each row keeps the normal style.
void AddNoConnection(TerminalScreen& screen, const TerminalLayout::Facts& facts, int height) {
    std::vector<std::string> lines = {Text(StringId::NoConnection)};
    if (!facts.connectionDetail.empty()) {
        lines.push_back(facts.connectionDetail);
    }
    lines.push_back("");
    lines.push_back(Text(StringId::TermReconnectKey));
    // The last-data key is offered only when a last-data time is known.
    if (!facts.lastDataTime.empty()) {
        lines.push_back(Formatted(StringId::TermLastDataKey,
                                  FormatText(LoadProductString(StringId::ShowLastData),
                                             WideString::FromUtf8(facts.lastDataTime))));
    }
    // A body of 10 with 4 lines puts 3 blank lines first.
    const int first = std::max(0, (height - static_cast<int>(lines.size())) / 2);
    for (int i = 0; i < first; ++i) {
        screen.lines.push_back(Blank());
    }
    for (const std::string& text : lines) {
        const int room = TerminalLayout::Width(text);
        const int indent = std::max(0, (screen.width - room) / 2);
        screen.lines.push_back(Bar(std::string(static_cast<std::size_t>(indent), ' ') + text,
                                   screen.width, Style::Note));
        screen.lines.back().fill = Style::Normal;
    }
}

// Returns nothing without a page, which Build passes while disconnected with no last data shown.
std::string ListStatus(const TerminalState& state, const TerminalPageSource* source,
                       int offScreen) {
    if (source == nullptr) {
        return {};
    }
    const TerminalListState& list = state.List(state.ShownTab());
    const RowFilter& filter = list.Filter();
    std::string text;
    if (filter.Active()) {
        text = Formatted(StringId::TermFilteredRowCount, static_cast<int>(list.Shown().size()),
                         source->RowCount(), WideString::FromUtf8(filter.Text()));
    } else {
        text = Formatted(StringId::TermRowCount, source->RowCount());
        // The filter's error is added only when the filter is not active.
        if (!filter.Valid()) {
            text += "  " +
                    Formatted(StringId::TermFilterNotApplied, WideString::FromUtf8(filter.Error()));
        }
    }
    if (state.ShownTab() == Tab::Debug) {
        text += "  " + Text(list.Following() ? StringId::TermFollowing : StringId::TermPaused);
    }
    if (offScreen > 0) {
        text += "  " + Formatted(StringId::TermColumnsOffScreen, offScreen);
    }
    return text;
}

// The confirm, detail and text-entry modes have fixed key lines. Otherwise the page's keys are
// tried with the common keys, then with the short form, and the first narrower than the width is
// used. The final fallback drops the page-wide hints.
std::string KeysText(const TerminalState& state, const TerminalLayout::Facts& facts, int width) {
    switch (state.CurrentMode()) {
        case TerminalKeys::Mode::Detail:
            return Text(StringId::TermKeysDetail);
        case TerminalKeys::Mode::Confirm:
            return Text(StringId::TermKeysConfirm);
        case TerminalKeys::Mode::Filter:
            return Text(StringId::TermKeysFilter);
        case TerminalKeys::Mode::Prompt:
            return Text(StringId::TermKeysPrompt);
        default:
            break;
    }
    if (!facts.connected) {
        return Text(StringId::TermKeysNoConnection);
    }
    // The shown tab's index selects its entries in the key tables.
    const auto tab = static_cast<std::size_t>(TabIndex(state.ShownTab()));
    // A narrow terminal keeps the page's keys and the way to the others (the help).
    const std::string page = Text(kTabKeys[tab]);
    const std::string pageAll =
        kPageKeyHints[tab] != 0 ? page + "  " + Text(kPageKeyHints[tab]) : page;
    for (const std::string& keys : {pageAll + "  " + Text(StringId::TermKeysCommon),
                                    pageAll + "  " + Text(StringId::TermKeysShort)}) {
        if (TerminalLayout::Width(keys) < width) {
            return keys;
        }
    }
    return page + "  " + Text(StringId::TermKeysShort);
}

}  // namespace

// List rows under the headings: a terminal of 24 lines leaves 19.
int TerminalLayout::ListHeight(int height) {
    // The headings take the first line under the tabs.
    return std::max(0, height - kLinesAbove - kLinesBelow);
}

// Computed the same way as ListHeight.
int TerminalLayout::TextHeight(int height) {
    return std::max(0, height - kLinesAbove - kLinesBelow);
}

namespace {

// The code point at text[i] and the bytes it takes; a broken sequence is one byte of its own.
std::pair<char32_t, std::size_t> Decode(std::string_view text, std::size_t i) {
    // The length comes from the lead byte alone. A truncated or broken sequence gives '?' for a
    // single byte, so the next call starts at the byte after the lead.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 1;
    if (i + length > text.size()) {
        return {U'?', 1};
    }
    // 0x7F >> length keeps the lead's payload bits: for a 3-byte lead it is 0x0F, the low four
    // bits.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return {U'?', 1};
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

}  // namespace

bool TerminalLayout::Utf8Terminal() {
    // Reads the current locale's character-type settings: more than one byte per character and a
    // codeset named UTF-8.
    return MB_CUR_MAX > 1 && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

int TerminalLayout::CharWidth(char32_t code, bool utf8) {
    if (!utf8) {
        // Shown as '?' (see TerminalView).
        return 1;
    }
    // wcwidth gives 0 for combining marks, 2 for wide characters and -1 for characters that cannot
    // be printed.
    const int width = ::wcwidth(static_cast<wchar_t>(code));
    // What the terminal cannot print is shown as '?'.
    return width < 0 ? 1 : width;
}

// ASCII, control characters included, is one cell each. Other code points take CharWidth, and a
// broken byte decodes to '?' and counts one.
int TerminalLayout::Width(std::string_view text) {
    const bool utf8 = Utf8Terminal();
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = Decode(text, i);
        width += code < 0x80 ? 1 : CharWidth(code, utf8);
        i += length;
    }
    return width;
}

// Code points the terminal cannot show, and all non-ASCII when utf8 is false, become one '?' each.
// With utf8 equal to Utf8Terminal(), the cell count matches Width.
std::string TerminalLayout::ForScreen(std::string_view text, bool utf8) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = Decode(text, i);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (utf8 && ::wcwidth(static_cast<wchar_t>(code)) >= 0) {
            out.append(text.substr(i, length));
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}

// Cuts text to at most width cells and pads it with blanks to exactly width, on the left when
// right is set: "12345" fitted to 3 gives "123", and "7" fitted right to 3 gives "  7". Kept bytes
// are copied unchanged, broken ones included.
std::string TerminalLayout::Fit(std::string_view text, int width, bool right) {
    if (width <= 0) {
        return {};
    }
    const bool utf8 = Utf8Terminal();
    std::string out;
    int count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = Decode(text, i);
        const int cells = code < 0x80 ? 1 : CharWidth(code, utf8);
        // A character that does not fit whole is left out; marks that combine with the last
        // one kept stay with it.
        if (count + cells > width) {
            break;
        }
        out.append(text.substr(i, length));
        count += cells;
        i += length;
    }
    const std::string padding(static_cast<std::size_t>(width - count), ' ');
    return right ? padding + out : out + padding;
}

TerminalScreen TerminalLayout::Build(int width, int height, const Facts& facts,
                                     TerminalState& state, const TerminalState::Pages& pages) {
    TerminalScreen screen;
    screen.width = std::max(0, width);
    screen.height = std::max(0, height);
    // Negative sizes count as 0, and a screen with no rows or no columns holds no lines.
    if (screen.width == 0 || screen.height == 0) {
        return screen;
    }
    screen.lines.push_back(Bar(HeaderText(facts), screen.width, Style::Bar));
    screen.lines.push_back(TabLine(state, screen.width));

    // The body lies between the header and tab lines and the two bottom lines.
    const int body = std::max(0, screen.height - 2 - kLinesBelow);
    const TerminalPageSource* source = pages[static_cast<std::size_t>(TabIndex(state.ShownTab()))];
    const auto mode = state.CurrentMode();
    int offScreen = 0;
    if (mode == TerminalKeys::Mode::Help) {
        AddText(screen, state.DetailLines(), state.DetailTop(), body);
    } else if (mode == TerminalKeys::Mode::Detail) {
        screen.lines.push_back(
            Bar(Formatted(StringId::TermDetailTitle, WideString::FromUtf8(state.DetailTitle())),
                screen.width, Style::Heading));
        AddText(screen, state.DetailLines(), state.DetailTop(), std::max(0, body - 1));
    } else if (!facts.connected && !state.LastDataShown()) {
        AddNoConnection(screen, facts, body);
    } else if (source != nullptr) {
        // One body line goes to the column headings.
        int listRows = body - 1;
        if (!facts.connected) {
            screen.lines.push_back(
                Bar(Formatted(StringId::LastDataBanner, WideString::FromUtf8(facts.lastDataTime)),
                    screen.width, Style::Note));
            --listRows;
        }
        offScreen = AddList(screen, state, *source, std::max(0, listRows));
    }
    // The body ends where the status line begins, whatever it held.
    while (!screen.lines.empty() &&
           static_cast<int>(screen.lines.size()) > screen.height - kLinesBelow) {
        screen.lines.pop_back();
    }
    // Padding to height minus kLinesBelow puts the status line on the second row from the bottom.
    while (static_cast<int>(screen.lines.size()) < screen.height - kLinesBelow) {
        screen.lines.push_back(Blank());
    }

    // Status line: the last outcome, else the list's state and the engine's status.
    if (mode == TerminalKeys::Mode::Confirm) {
        screen.lines.push_back(Bar(" " + state.Question(), screen.width, Style::Warning));
    } else if (!state.Message().empty()) {
        screen.lines.push_back(Bar(" " + state.Message(), screen.width, Style::Note));
    } else {
        std::string text = ListStatus(
            state, facts.connected || state.LastDataShown() ? source : nullptr, offScreen);
        if (!facts.status.empty()) {
            text += (text.empty() ? "" : "  |  ") + facts.status;
        }
        text = " " + text;
        screen.lines.push_back(Bar(text, screen.width, Style::Normal));
    }
    // Key line, or the text being typed.
    if (mode == TerminalKeys::Mode::Filter || mode == TerminalKeys::Mode::Prompt) {
        const std::string prompt =
            Text(mode == TerminalKeys::Mode::Filter ? StringId::TermFilterPrompt
                                                    : StringId::TermStartPrompt);
        // The prompt and typed text come first; the cursor column is measured on exactly this
        // text.
        const std::string typed = prompt + state.EditText();
        screen.lines.push_back(Bar(typed + "   (" + KeysText(state, facts, screen.width) + ")",
                                   screen.width, Style::Normal));
        screen.cursorLine = screen.height - 1;
        // The cursor sits on the last row just after the typed text, kept inside the width.
        screen.cursorColumn = std::min(screen.width - 1, Width(typed));
    } else {
        screen.lines.push_back(
            Bar(" " + KeysText(state, facts, screen.width), screen.width, Style::Bar));
    }
    // A terminal too small for all of it keeps the header and the key line first.
    while (static_cast<int>(screen.lines.size()) > screen.height &&
           screen.lines.size() > static_cast<std::size_t>(2 + kLinesBelow)) {
        // Lines from the third position on are removed until the screen fits, keeping at least
        // four lines, the last two among them.
        screen.lines.erase(screen.lines.begin() + 2);
    }
    if (static_cast<int>(screen.lines.size()) > screen.height) {
        // When even those four are too many, the bottom is cut.
        screen.lines.resize(static_cast<std::size_t>(screen.height));
    }
    if (screen.cursorLine >= screen.height) {
        // A cursor row that fell off the screen is dropped; -1 marks no cursor.
        screen.cursorLine = -1;
        screen.cursorColumn = -1;
    }
    return screen;
}

}  // namespace farweave
