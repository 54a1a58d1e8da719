/*
 * Builds the console's pictures of the monitor's list pages: one JSON object for all pages, JSON
 * lines for the stream, aligned text tables, CSV and single debug lines. Each form except the
 * debug lines gets its headings, cell texts and rows from a list presentation of the page. That
 * presentation also applies the filter and the page's own sort, so the JSON, the tables and the
 * CSV show the same rows in the same order. Text bound for a terminal goes through Printable, and
 * table widths are counted in code points by DisplayWidth. The arrays indexed by tab here follow
 * the order of Pages and Filters.
 */
#include "console/ConsoleSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/JsonText.h"
#include "pages/DebugMessagePage.h"
#include "pages/ListPage.h"
#include "pages/RowFilter.h"
#include "presentation/DebugMessagePresentation.h"
#include "presentation/ListExport.h"
#include "presentation/Presentations.h"
#include "session/Tab.h"

namespace farweave {

namespace {

// Titles of the four tabs, indexed by TabIndex and so in the same order as kJsonNames and kTabs.
constexpr std::array<unsigned, 4> kTabTitleIds = {StringId::ClientsTab, StringId::DebugMessagesTab,
                                                  StringId::PeriodicProcessesTab,
                                                  StringId::AsyncProcessesTab};
constexpr std::array<const char*, 4> kJsonNames = {"clients", "debug", "periodic", "async"};
constexpr char kGap[] = "  ";

// One JSON object per shown row, keyed by the column headings, which are narrowed once before the
// row loop. A debug row whose level is unknown gets -1, so its "level" key is always present.
JsonText::Value Rows(const ListPage& page, bool withLevel, const RowFilter* filter) {
    JsonText::Value rows = JsonText::Value::array();
    const std::unique_ptr<ListPresentation> list = PresentationOf(page);
    std::vector<std::string> headings;
    for (int column = 0; column < list->ColumnCount(); ++column) {
        headings.push_back(list->Heading(column).ToNarrow());
    }
    for (int row : list->ShownRows(filter, list->PageSort())) {
        JsonText::Value cells = JsonText::Value::object();
        for (int column = 0; column < list->ColumnCount(); ++column) {
            cells[headings[static_cast<std::size_t>(column)]] = list->Text(row, column);
        }
        if (withLevel) {
            std::optional<std::uint32_t> level = ConsoleSnapshot::DebugLevel(page, row);
            cells["level"] = level ? JsonText::Value(*level) : JsonText::Value(-1);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

void Pad(std::string& line, std::size_t count) {
    line.append(count, ' ');
}

}  // namespace

// An index outside the four known tabs, such as a negative TabIndex, yields an empty name rather
// than reading past the array.
std::string ConsoleSnapshot::TabName(Tab tab) {
    const int index = TabIndex(tab);
    if (index < 0 || index >= static_cast<int>(kTabTitleIds.size())) {
        return {};
    }
    return LoadProductString(kTabTitleIds[static_cast<std::size_t>(index)]).ToNarrow();
}

std::optional<std::uint32_t> ConsoleSnapshot::DebugLevel(const ListPage& debugPage, int row) {
    // A page that is not a debug page casts to null and gives no level. A debug page's RowLevel
    // can also give none for its row.
    const auto* debug = dynamic_cast<const DebugMessagePage*>(&debugPage);
    return debug != nullptr ? debug->RowLevel(row) : std::nullopt;
}

// Counts every byte that is not a continuation byte (10xxxxxx), so "é" (0xC3 0xA9) counts as 1. A
// wide character also counts as 1.
std::size_t ConsoleSnapshot::DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

// Walks the text one UTF-8 sequence at a time. A sequence Utf8Length rejects (length 0) becomes
// one '?', and the walk moves on a single byte, so one bad byte does not swallow the text after
// it.
std::string ConsoleSnapshot::Printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        unsigned char lead = static_cast<unsigned char>(utf8.front());
        std::size_t length = JsonText::Utf8Length(utf8);
        bool control = lead < 0x20 || lead == 0x7F ||
                       (length == 2 && lead == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0);
        if (length == 0 || control) {
            out.push_back('?');
            length = length == 0 ? 1 : length;
        } else {
            out.append(utf8.substr(0, length));
        }
        utf8.remove_prefix(length);
    }
    return out;
}

std::vector<int> ConsoleSnapshot::ShownRows(const ListPage& page, const RowFilter* filter) {
    const std::unique_ptr<ListPresentation> list = PresentationOf(page);
    return list->ShownRows(filter, list->PageSort());
}

// Uses the same filter and sort as ShownRows, so the CSV rows match what Table and Json show.
std::string ConsoleSnapshot::Csv(const ListPage& page, const RowFilter* filter) {
    const std::unique_ptr<ListPresentation> list = PresentationOf(page);
    return ListExport::Csv(*list, list->ShownRows(filter, list->PageSort()));
}

std::string ConsoleSnapshot::Json(const Header& header, const Pages& pages,
                                  const Filters& filters) {
    // Header fields come first. Each of the four tabs then gets its key, holding an empty array
    // when its page is null, so a reader always finds all ten keys. The default Filters are all
    // null and show every row.
    JsonText::Value json = {{"server", header.server},       {"port", header.port},
                            {"connected", header.connected}, {"clientId", header.clientId},
                            {"title", header.title},         {"status", header.status}};
    for (std::size_t tab = 0; tab < pages.size(); ++tab) {
        json[kJsonNames[tab]] = pages[tab] == nullptr
                                    ? JsonText::Value::array()
                                    : Rows(*pages[tab], kTabs[tab] == Tab::Debug, filters[tab]);
    }
    return JsonText::Dump(json) + "\n";
}

std::string ConsoleSnapshot::DebugJsonLine(const DebugMessagePage::Message& message) {
    std::string line;
    AppendDebugJsonLine(line, message);
    return line;
}

// Writes the line directly, with only the strings escaped by JsonText::AppendString and the
// numbers unquoted. The keys are always in the order type, time, clientId, clientName, level,
// text.
void ConsoleSnapshot::AppendDebugJsonLine(std::string& out,
                                          const DebugMessagePage::Message& message) {
    out += "{\"type\":\"debug\",\"time\":";
    JsonText::AppendString(out, UtcTimeText(message.arrival));
    out += ",\"clientId\":";
    out += std::to_string(message.clientId);
    out += ",\"clientName\":";
    JsonText::AppendString(out, message.clientName.ToUtf8Lenient());
    out += ",\"level\":";
    out += std::to_string(message.level);
    out += ",\"text\":";
    JsonText::AppendString(out, message.text.ToUtf8Lenient());
    out += "}\n";
}

std::string ConsoleSnapshot::PageJsonLine(const Header& header, const ListPage& page, Tab tab,
                                          const DateTime& time, const RowFilter* filter) {
    const int index = TabIndex(tab);
    // A tab outside the four gets "page":"" instead of indexing past kJsonNames.
    const bool known = index >= 0 && index < static_cast<int>(kJsonNames.size());
    JsonText::Value line = {{"type", "page"},
                            {"time", UtcTimeText(time)},
                            {"server", header.server},
                            {"port", header.port},
                            {"connected", header.connected},
                            {"clientId", header.clientId},
                            {"page", known ? kJsonNames[static_cast<std::size_t>(index)] : ""}};
    // While disconnected the page's stale rows are left out and "rows" is an empty array.
    line["rows"] =
        header.connected ? Rows(page, tab == Tab::Debug, filter) : JsonText::Value::array();
    return JsonText::Dump(line) + "\n";
}

std::string ConsoleSnapshot::UtcTimeText(const DateTime& time) {
    const TimeFields fields = time.ToFields();
    char text[64];
    // Every field is zero-padded and the 'Z' is written as is; the fields come unchanged from
    // ToFields.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{fields.year},
                  unsigned{fields.month}, unsigned{fields.day}, unsigned{fields.hour},
                  unsigned{fields.minute}, unsigned{fields.second});
    return text;
}

// Row 0 of cells holds the headings and each later row one shown row, all made printable first.
// Each column's width is the largest display width of its cells, headings included. The title line
// gives the shown count, plus "of" and the page's full row count while a filter is active, e.g.
// "Clients (3 of 10)".
std::string ConsoleSnapshot::Table(const ListPage& page, std::string_view name,
                                   const RowFilter* filter) {
    const std::unique_ptr<ListPresentation> list = PresentationOf(page);
    const int columns = list->ColumnCount();
    const std::vector<int> shown = list->ShownRows(filter, list->PageSort());
    std::vector<std::vector<std::string>> cells(shown.size() + 1);
    cells[0].reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        cells[0].push_back(Printable(list->Heading(column).ToNarrow()));
    }
    for (std::size_t k = 0; k < shown.size(); ++k) {
        auto& line = cells[k + 1];
        for (int column = 0; column < columns; ++column) {
            line.push_back(Printable(list->Text(shown[k], column)));
        }
    }
    std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 0);
    for (const auto& line : cells) {
        for (std::size_t column = 0; column < line.size(); ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
        }
    }

    std::string text(name);
    text += " (" + std::to_string(shown.size());
    if (filter != nullptr && filter->Active()) {
        text += " of " + std::to_string(page.RowCount());
    }
    text += ")\n";
    for (const auto& line : cells) {
        std::string out;
        for (std::size_t column = 0; column < line.size(); ++column) {
            const std::string& cell = line[column];
            // Cannot go negative, since widths[column] is the maximum over that column.
            std::size_t fill = widths[column] - DisplayWidth(cell);
            bool last = column + 1 == line.size();
            if (column > 0) {
                out += kGap;
            }
            // A right-aligned cell gets its padding before the text. A left-aligned one gets it
            // after, except in the last column. Trimming then strips the trailing spaces that
            // remain. For example, widths 4 and 2 with left-aligned cells "ab" and "x" give "ab" +
            // 2 spaces of padding + the 2-space gap + "x".
            if (list->RightAligned(static_cast<int>(column))) {
                Pad(out, fill);
                out += cell;
            } else {
                out += cell;
                if (!last) {
                    Pad(out, fill);
                }
            }
        }
        // Also removes spaces at the end of the last cell's own text.
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        text += out;
        text += '\n';
    }
    return text;
}

std::string ConsoleSnapshot::DebugLine(const ListPage& debugPage, int row) {
    const auto* debug = dynamic_cast<const DebugMessagePage*>(&debugPage);
    // A row of another page, or a row without a message, gives empty cells and the level "[?]",
    // i.e. "  [?]  : \n".
    const DebugMessagePage::Message* message = debug != nullptr ? debug->RowMessage(row) : nullptr;
    auto cell = [&](int column) {
        return message != nullptr ? DebugMessagePresentation::MessageText(*message, column)
                                  : std::string();
    };
    std::string line = Printable(cell(DebugMessagePage::kTimeColumn));
    std::optional<std::uint32_t> level = DebugLevel(debugPage, row);
    line += level ? "  [" + std::to_string(*level) + "]  " : "  [?]  ";
    line += Printable(cell(DebugMessagePage::kClientColumn));
    line += ": ";
    line += Printable(cell(DebugMessagePage::kMessageColumn));
    line += '\n';
    return line;
}

std::string ConsoleSnapshot::Text(const Header& header, const Pages& pages, std::optional<Tab> tab,
                                  const Filters& filters) {
    // Title and status come first. Each non-null page follows after a blank line, and only the
    // page of tab is shown when tab is set.
    std::string text = Printable(header.title) + "\n" + Printable(header.status) + "\n";
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index] == nullptr || (tab && *tab != kTabs[index])) {
            continue;
        }
        text += '\n';
        text += Table(*pages[index], TabName(kTabs[index]), filters[index]);
    }
    return text;
}

}  // namespace farweave
