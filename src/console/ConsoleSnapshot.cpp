#include "console/ConsoleSnapshot.h"

#include <algorithm>
#include <vector>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/JsonText.h"
#include "pages/ListPage.h"

namespace farweave {

namespace {

constexpr std::array<unsigned, 4> kTabTitleIds = {StringId::ClientsTab, StringId::DebugMessagesTab,
                                                  StringId::PeriodicProcessesTab,
                                                  StringId::AsyncProcessesTab};
constexpr std::array<const char*, 4> kJsonNames = {"clients", "debug", "periodic", "async"};
constexpr int kDebugTab = 1;
constexpr int kDebugClientColumn = 0;
constexpr int kDebugTimeColumn = 1;
constexpr int kDebugMessageColumn = 2;
constexpr char kGap[] = "  ";

void AddRows(JsonText& json, const ListPage& page, bool withLevel) {
    json.BeginArray();
    for (int row = 0; row < page.RowCount(); ++row) {
        json.BeginObject();
        for (int column = 0; column < page.ColumnCount(); ++column) {
            json.Key(page.ColumnAt(column)->heading.ToNarrow());
            json.String(page.RowText(row, column));
        }
        if (withLevel) {
            json.Key("level");
            json.Number(ConsoleSnapshot::DebugLevel(page, row));
        }
        json.EndObject();
    }
    json.EndArray();
}

void Pad(std::string& line, std::size_t count) {
    line.append(count, ' ');
}

}  // namespace

std::string ConsoleSnapshot::TabName(int tab) {
    if (tab < 0 || tab >= static_cast<int>(kTabTitleIds.size())) {
        return {};
    }
    return LoadProductString(kTabTitleIds[static_cast<std::size_t>(tab)]).ToNarrow();
}

int ConsoleSnapshot::DebugLevel(const ListPage& debugPage, int row) {
    return debugPage.RowImage(row);
}

std::size_t ConsoleSnapshot::DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

std::string ConsoleSnapshot::Printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        unsigned char lead = static_cast<unsigned char>(utf8.front());
        std::size_t length = JsonText::SequenceLength(utf8);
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

std::string ConsoleSnapshot::Json(const Header& header, const Pages& pages) {
    JsonText json;
    json.BeginObject();
    json.Key("server");
    json.String(header.server);
    json.Key("port");
    json.Number(header.port);
    json.Key("connected");
    json.Bool(header.connected);
    json.Key("clientId");
    json.Number(header.clientId);
    json.Key("title");
    json.String(header.title);
    json.Key("status");
    json.String(header.status);
    for (std::size_t tab = 0; tab < pages.size(); ++tab) {
        json.Key(kJsonNames[tab]);
        if (pages[tab] == nullptr) {
            json.BeginArray();
            json.EndArray();
        } else {
            AddRows(json, *pages[tab], static_cast<int>(tab) == kDebugTab);
        }
    }
    json.EndObject();
    return json.Text() + "\n";
}

std::string ConsoleSnapshot::Table(const ListPage& page, std::string_view name) {
    const int columns = page.ColumnCount();
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(page.RowCount()) + 1);
    cells[0].reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        cells[0].push_back(Printable(page.ColumnAt(column)->heading.ToNarrow()));
    }
    for (int row = 0; row < page.RowCount(); ++row) {
        auto& line = cells[static_cast<std::size_t>(row) + 1];
        for (int column = 0; column < columns; ++column) {
            line.push_back(Printable(page.RowText(row, column)));
        }
    }
    std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 0);
    for (const auto& line : cells) {
        for (std::size_t column = 0; column < line.size(); ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
        }
    }

    std::string text(name);
    text += " (" + std::to_string(page.RowCount()) + ")\n";
    for (const auto& line : cells) {
        std::string out;
        for (std::size_t column = 0; column < line.size(); ++column) {
            const std::string& cell = line[column];
            std::size_t fill = widths[column] - DisplayWidth(cell);
            bool last = column + 1 == line.size();
            if (column > 0) {
                out += kGap;
            }
            const ListPage::Column* info = page.ColumnAt(static_cast<int>(column));
            if (info != nullptr && info->alignment == ListPage::Alignment::Right) {
                Pad(out, fill);
                out += cell;
            } else {
                out += cell;
                if (!last) {
                    Pad(out, fill);
                }
            }
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        text += out;
        text += '\n';
    }
    return text;
}

std::string ConsoleSnapshot::DebugLine(const ListPage& debugPage, int row) {
    std::string line = Printable(debugPage.RowText(row, kDebugTimeColumn));
    int level = DebugLevel(debugPage, row);
    line += level >= 0 ? "  [" + std::to_string(level) + "]  " : "  [?]  ";
    line += Printable(debugPage.RowText(row, kDebugClientColumn));
    line += ": ";
    line += Printable(debugPage.RowText(row, kDebugMessageColumn));
    line += '\n';
    return line;
}

std::string ConsoleSnapshot::Text(const Header& header, const Pages& pages,
                                  std::optional<int> tab) {
    std::string text = Printable(header.title) + "\n" + Printable(header.status) + "\n";
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index] == nullptr || (tab && *tab != static_cast<int>(index))) {
            continue;
        }
        text += '\n';
        text += Table(*pages[index], TabName(static_cast<int>(index)));
    }
    return text;
}

}  // namespace farweave
