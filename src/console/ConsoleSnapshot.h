#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/DebugMessagePage.h"
#include "session/Tab.h"
#include "values/DateTime.h"

namespace farweave {

class ListPage;
class RowFilter;

// The console's pictures of the monitor: one JSON object, or readable aligned tables.
class ConsoleSnapshot {
  public:
    struct Header {
        std::string server;
        std::int32_t port = 0;
        bool connected = false;
        std::int32_t clientId = 0;
        std::string title;
        std::string status;
    };

    // Tab order: clients, debug, periodic, asynchronous.
    using Pages = std::array<const ListPage*, 4>;
    // The filter of each page, in tab order; none shows every row.
    using Filters = std::array<const RowFilter*, 4>;

    // {"server", "port", "connected", "clientId", "title", "status", "clients", "debug",
    // "periodic", "async"}; each row an object keyed by the column headings, debug rows also
    // with their "level". Only the rows each page's filter lets through.
    static std::string Json(const Header& header, const Pages& pages, const Filters& filters = {});
    // The lines of the JSON-lines stream, each one JSON object and a line break.
    // {"type":"debug", "time", "clientId", "clientName", "level", "text"}: one debug message as
    // the broker sent it (level as sent, text with its own line breaks).
    static std::string DebugJsonLine(const DebugMessagePage::Message& message);
    // The same line appended to out, without building a JSON value.
    static void AppendDebugJsonLine(std::string& out, const DebugMessagePage::Message& message);
    // {"type":"page", "time", "server", "port", "connected", "clientId", "page", "rows"}: one
    // page at a refresh, its rows as in Json; no rows while there is no connection.
    static std::string PageJsonLine(const Header& header, const ListPage& page, Tab tab,
                                    const DateTime& time, const RowFilter* filter = nullptr);
    // "YYYY-MM-DDTHH:MM:SSZ", for programs that read the stream.
    static std::string UtcTimeText(const DateTime& time);

    // The title and status, then each page (or only the page of tab) as a table.
    static std::string Text(const Header& header, const Pages& pages, std::optional<Tab> tab,
                            const Filters& filters = {});
    // The page's name, its row count ("shown of all" with a filter) and its rows under their
    // headings, columns aligned.
    static std::string Table(const ListPage& page, std::string_view name,
                             const RowFilter* filter = nullptr);
    // The rows a filter lets through as CSV, with the raw values beside numbers and times.
    static std::string Csv(const ListPage& page, const RowFilter* filter = nullptr);
    // The rows a filter lets through (every row without one), in the order the page asks for.
    static std::vector<int> ShownRows(const ListPage& page, const RowFilter* filter);
    // One debug row as a line: time, level, client and message.
    static std::string DebugLine(const ListPage& debugPage, int row);

    // The level of a debug row as the broker sent it; none for a row of another page.
    static std::optional<std::uint32_t> DebugLevel(const ListPage& debugPage, int row);
    // Text for a terminal: control characters (C0, DEL, C1) become '?', so a text from the
    // broker cannot steer the terminal. Not UTF-8 bytes become '?' too.
    static std::string Printable(std::string_view utf8);
    // Characters (code points) in a UTF-8 text.
    static std::size_t DisplayWidth(std::string_view utf8);
    static std::string TabName(Tab tab);
};

}  // namespace farweave
