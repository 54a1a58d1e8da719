/*
 * These tests cover ConsoleSnapshot's renderings of list pages: aligned text tables, CSV, a
 * whole-snapshot JSON object, one-line JSON records for streaming, and Printable, which
 * neutralises terminal controls. SamplePage is a minimal ListPage whose rows are three narrow
 * strings, so the expected output can be written out exactly. ClientListPage and DebugMessagePage
 * are used where their own formatting or debug levels matter. A RowFilter given to any renderer
 * must keep the same rows in each. JSON output is mostly checked by parsing it with
 * test::JsonParser and inspecting keys and values.
 */
#include "console/ConsoleSnapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/ListPage.h"
#include "pages/RowFilter.h"

namespace farweave {
namespace {

// A page with three columns, the last right-aligned, filled directly.
class SamplePage : public ListPage {
  public:
    // The heading callback maps ids 100 to 102 onto the array through id - 100, so only those
    // three ids are valid. The quoted heading exercises CSV and JSON escaping.
    SamplePage()
        : ListPage(true, [](unsigned id) {
              static const std::array<const char16_t*, 3> headings = {u"Name", u"Pfad \"q\"",
                                                                      u"Count"};
              return WideString(headings[id - 100]);
          }) {
        // Columns are set up in the constructor, so they exist before any row is added.
        SetUpColumns({});
    }

    void SetUpColumns(std::span<const int> widths) override {
        static constexpr std::array<ColumnSpec, 3> table = {
            {{100, Alignment::Left}, {101, Alignment::Left}, {102, Alignment::Right}}};
        SetUpColumnsFrom(table, 0, widths);
    }

    // The cells are stored before the row is inserted at the end, so cells_ and RowCount() stay
    // index-aligned. image is left at kNoImage unless a test needs it.
    void Add(const std::u16string& a, const std::u16string& b, const std::u16string& c,
             int image = kNoImage) {
        cells_.push_back({WideString(std::u16string_view(a)).ToNarrow(),
                          WideString(std::u16string_view(b)).ToNarrow(),
                          WideString(std::u16string_view(c)).ToNarrow()});
        Row row;
        row.image = image;
        InsertRows(RowCount(), std::vector<Row>{row});
    }
    // The texts are the values: the page has no presentation of its own.
    CellValue RawValue(int row, int column) const override {
        // Any row or column outside the page gives an empty CellValue.
        if (row < 0 || row >= RowCount() || column < 0 || column >= 3) {
            return {};
        }
        return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }

  protected:
    // This keeps cells_ in step when the base class removes rows.
    void EraseRowData(int first, int count) override {
        cells_.erase(cells_.begin() + first, cells_.begin() + first + count);
    }

  private:
    std::vector<std::array<std::string, 3>> cells_;
};

// "françoise" is 9 characters but 10 UTF-8 bytes. The Name column is therefore 9 wide plus a
// two-space gap, giving "Name" seven trailing spaces. Count is right-aligned to the 5 characters
// of "12345", and the last column gets no trailing padding.
TEST(ConsoleSnapshot, TableAlignsColumnsByCharactersNotBytes) {
    SamplePage page;
    page.Add(u"fran\u00e7oise", u"C:\\x", u"7");
    page.Add(u"al", u"C:\\longer\\path", u"12345");
    EXPECT_EQ(ConsoleSnapshot::Table(page, "Sample"),
              "Sample (2)\n"
              "Name       Pfad \"q\"        Count\n"
              "fran\xC3\xA7oise  C:\\x                7\n"
              "al         C:\\longer\\path  12345\n");
}

// "ALPHA" ignores case and looks at all columns, so beta is dropped. The title becomes "2 of 3",
// and column widths come from the rows shown: Name is 8 wide because of "Alphabet".
TEST(ConsoleSnapshot, AFilterKeepsItsRowsEverywhereAndTheTableCountsShownOfAll) {
    SamplePage page;
    page.Add(u"alpha", u"C:\\x", u"1");
    page.Add(u"beta", u"C:\\y", u"22");
    page.Add(u"Alphabet", u"D:\\z", u"333");
    RowFilter filter("ALPHA");
    EXPECT_EQ(ConsoleSnapshot::Table(page, "Sample", &filter),
              "Sample (2 of 3)\n"
              "Name      Pfad \"q\"  Count\n"
              "alpha     C:\\x          1\n"
              "Alphabet  D:\\z        333\n");
    // An empty filter keeps every row, and the title goes back to the plain count.
    RowFilter none("");
    EXPECT_EQ(ConsoleSnapshot::Table(page, "Sample", &none).substr(0, 11), "Sample (3)\n");

    // "^c:" matches "C:", so patterns also ignore case. Column 1 restricts the match to the path.
    RowFilter byPath("/^c:/", 1);
    // CSV quotes a field containing quotes and doubles each inner quote. Every line ends with
    // CRLF.
    EXPECT_EQ(ConsoleSnapshot::Csv(page, &byPath),
              "Name,\"Pfad \"\"q\"\"\",Count\r\nalpha,C:\\x,1\r\nbeta,C:\\y,22\r\n");

    ConsoleSnapshot::Header header;
    const std::string json =
        ConsoleSnapshot::Json(header, {&page, nullptr, nullptr, nullptr}, {&byPath});
    EXPECT_NE(json.find("\"beta\""), std::string::npos);
    EXPECT_EQ(json.find("Alphabet"), std::string::npos);
    header.connected = true;
    const std::string line = ConsoleSnapshot::PageJsonLine(header, page, Tab::Clients,
                                                           DateTime::FromUnixSeconds(0), &filter);
    EXPECT_NE(line.find("Alphabet"), std::string::npos);
    EXPECT_EQ(line.find("beta"), std::string::npos);
}

// With no rows, the column widths come from the headings alone.
TEST(ConsoleSnapshot, TableOfAnEmptyPageShowsItsHeadings) {
    SamplePage page;
    EXPECT_EQ(ConsoleSnapshot::Table(page, "Empty"), "Empty (0)\nName  Pfad \"q\"  Count\n");
}

// Valid UTF-8, including multi-byte and non-breaking characters, passes through unchanged. Control
// characters and broken bytes become '?'.
TEST(ConsoleSnapshot, PrintableKeepsTextAndDisarmsTerminalControls) {
    EXPECT_EQ(ConsoleSnapshot::Printable("fran\xC3\xA7oise \xE2\x82\xAC"),
              "fran\xC3\xA7oise \xE2\x82\xAC");
    // ESC, BEL and DEL each become '?'. The leftover "[2J" is then plain text to the terminal.
    EXPECT_EQ(ConsoleSnapshot::Printable("\x1b[2Jgone\x07\x7f"), "?[2Jgone??");
    // U+009B is a control sequence introducer for some terminals; a stray byte is no text.
    EXPECT_EQ(ConsoleSnapshot::Printable("a\xC2\x9B"
                                         "b\xE9"
                                         "c\xC2\xA0"),
              "a?b?c\xC2\xA0");
    // Overlong forms, surrogates, values beyond U+10FFFF and cut sequences are no characters:
    // each of their bytes becomes '?'.
    EXPECT_EQ(ConsoleSnapshot::Printable("\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xF0\x9F\x98\x80|"
                                         "\xE2\x82"),
              "??|???|????|\xF0\x9F\x98\x80|??");
}

// Row keys are the headings in column order, and values are JSON-escaped rather than passed
// through Printable, so "\x01" survives. Only debug rows get a numeric "level".
TEST(ConsoleSnapshot, JsonKeysRowsByHeadingsAndGivesDebugRowsTheirLevel) {
    SamplePage clients;
    clients.Add(u"a\"b", u"c\\d", u"1");
    // "level" is the level as the broker sent it, also where no image stands for it.
    DebugMessagePage debug;
    debug.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    DebugMessagePage::Settings settings;
    // Appending keeps arrival order, so rows 0 to 2 carry levels 4, 5 and 4000000000.
    settings.addAtEnd = true;
    for (std::uint32_t level : {4u, 5u, 4000000000u}) {
        DebugMessagePage::Message message;
        message.clientId = 3;
        message.level = level;
        message.text = WideString(u"y\u0001");
        ASSERT_TRUE(debug.AddMessage(message, settings));
    }
    SamplePage empty;
    ConsoleSnapshot::Header header{"srv", 7250, true, 12, "Title", "Idle"};
    std::string text = ConsoleSnapshot::Json(header, {&clients, &debug, &empty, &empty});
    ASSERT_EQ(text.back(), '\n');
    auto parsed = test::JsonParser::Parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->Text("server"), "srv");
    EXPECT_EQ(parsed->Find("port")->number, 7250);
    EXPECT_EQ(parsed->Find("clientId")->number, 12);
    const auto& clientRows = parsed->Find("clients")->items;
    ASSERT_EQ(clientRows.size(), 1u);
    EXPECT_EQ(clientRows[0].Keys(), (std::vector<std::string>{"Name", "Pfad \"q\"", "Count"}));
    EXPECT_EQ(clientRows[0].Text("Name"), "a\"b");
    EXPECT_EQ(clientRows[0].Text("Pfad \"q\""), "c\\d");
    EXPECT_EQ(clientRows[0].Find("level"), nullptr);
    const auto& debugRows = parsed->Find("debug")->items;
    ASSERT_EQ(debugRows.size(), 3u);
    EXPECT_EQ(debugRows[0].Text("Message"), "y\x01");
    EXPECT_EQ(debugRows[0].Find("level")->number, 4);
    EXPECT_EQ(debugRows[1].Find("level")->number, 5);
    // 4000000000 is above INT32_MAX, so the level must be emitted as unsigned.
    EXPECT_EQ(debugRows[2].Find("level")->number, 4000000000.0);
    // DebugLine shows row 1's level as "[5]" between two-space gaps.
    EXPECT_NE(ConsoleSnapshot::DebugLine(debug, 1).find("  [5]  "), std::string::npos);
    EXPECT_TRUE(parsed->Find("periodic")->items.empty());
}

// 2154586191 exceeds INT32_MAX; read as signed it would be 2154586191 - 4294967296 = -2140381105.
// Both the table and the JSON must show the unsigned value.
TEST(ConsoleSnapshot, ClientCountersPast2To31AreShownUnsigned) {
    ClientListPage clients;
    clients.SetUpColumns({});
    ClientListPage::ListFetch fetch;
    fetch.connected = true;
    fetch.records.resize(1);
    fetch.records[0].id = 5;
    fetch.records[0].bytesRead = 2154586191u;
    clients.ApplyClients(fetch, 1);
    const std::string table = ConsoleSnapshot::Table(clients, "Clients");
    EXPECT_NE(table.find("2154586191"), std::string::npos) << table;
    EXPECT_EQ(table.find("-2140381105"), std::string::npos) << table;
    SamplePage empty;
    ConsoleSnapshot::Header header{"srv", 7250, true, 12, "Title", "Idle"};
    auto parsed =
        test::JsonParser::Parse(ConsoleSnapshot::Json(header, {&clients, &empty, &empty, &empty}));
    ASSERT_TRUE(parsed.has_value());
    const auto& rows = parsed->Find("clients")->items;
    ASSERT_EQ(rows.size(), 1u);
    // The JSON key is looked up through the column's own heading, so the test does not depend on
    // its wording.
    EXPECT_EQ(rows[0].Text(clients.ColumnAt(ClientListPage::kBytesReadColumn)->heading.ToNarrow()),
              "2154586191");
}

// A stream line carries the message as the broker sent it: raw level, its own line breaks,
// and a lone surrogate in a name turned into U+FFFD instead of emptying the name.
TEST(ConsoleSnapshot, DebugJsonLineIsOneObjectOnOneLineWithTheMessageAsSent) {
    DebugMessagePage::Message message;
    message.clientName = WideString(std::u16string_view(u"Unit \"7\" \xD800"));
    message.clientId = 42;
    message.level = 9;
    message.text = WideString(std::u16string_view(u"a\r\nb\x01 \u00e9"));
    message.arrival = DateTime::FromUnixSeconds(1709296496);
    EXPECT_EQ(ConsoleSnapshot::DebugJsonLine(message),
              "{\"type\":\"debug\",\"time\":\"2024-03-01T12:34:56Z\",\"clientId\":42,"
              "\"clientName\":\"Unit \\\"7\\\" \xEF\xBF\xBD\",\"level\":9,"
              "\"text\":\"a\\u000d\\u000ab\\u0001 \xC3\xA9\"}\n");
    // These are the extremes: a negative client id, the largest 32-bit level, and the last second
    // that fits a four-digit year.
    message.clientId = -1;
    message.level = 4294967295u;
    message.arrival = DateTime::FromUnixSeconds(253402300799);
    auto parsed = test::JsonParser::Parse(ConsoleSnapshot::DebugJsonLine(message));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Find("clientId")->number, -1);
    EXPECT_EQ(parsed->Find("level")->number, 4294967295.0);
    EXPECT_EQ(parsed->Text("time"), "9999-12-31T23:59:59Z");
}

// A page line is one object ending in its only newline. A row gains "level" only when the tab is
// Debug; the same row on Async has none.
TEST(ConsoleSnapshot, PageJsonLineHasTheHeaderAndTheRowsOnlyWhileConnected) {
    SamplePage page;
    page.Add(u"n", u"p", u"1", 2);
    ConsoleSnapshot::Header header{"srv", 7250, true, 12, "Title", "Idle"};
    const DateTime time = DateTime::FromUnixSeconds(0);
    const std::string line = ConsoleSnapshot::PageJsonLine(header, page, Tab::Debug, time);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    auto parsed = test::JsonParser::Parse(line);
    ASSERT_TRUE(parsed.has_value()) << line;
    EXPECT_EQ(parsed->Keys(), (std::vector<std::string>{"type", "time", "server", "port",
                                                        "connected", "clientId", "page", "rows"}));
    EXPECT_EQ(parsed->Text("type"), "page");
    EXPECT_EQ(parsed->Text("time"), "1970-01-01T00:00:00Z");
    EXPECT_EQ(parsed->Text("page"), "debug");
    ASSERT_EQ(parsed->Find("rows")->items.size(), 1u);
    const test::JsonValue& row = parsed->Find("rows")->items[0];
    EXPECT_EQ(row.Keys(), (std::vector<std::string>{"Name", "Pfad \"q\"", "Count", "level"}));
    EXPECT_EQ(row.Text("Count"), "1");

    parsed = test::JsonParser::Parse(ConsoleSnapshot::PageJsonLine(header, page, Tab::Async, time));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Text("page"), "async");
    EXPECT_EQ(parsed->Find("rows")->items[0].Find("level"), nullptr);

    // While disconnected, the rows are left out even though the page still holds one.
    header.connected = false;
    parsed =
        test::JsonParser::Parse(ConsoleSnapshot::PageJsonLine(header, page, Tab::Clients, time));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->Find("connected")->boolean);
    EXPECT_TRUE(parsed->Find("rows")->items.empty());
}

// The title and status go through Printable (ESC becomes '?'), followed by a blank line, then each
// chosen page as "Name (count)" and its table. std::nullopt prints all four pages.
TEST(ConsoleSnapshot, TextPutsTitleAndStatusOverTheChosenPages) {
    SamplePage page;
    page.Add(u"n", u"p", u"1");
    ConsoleSnapshot::Header header{"srv", 1, true, 1, "The \x1btitle", "Idle"};
    ConsoleSnapshot::Pages pages = {&page, &page, &page, &page};
    std::string one = ConsoleSnapshot::Text(header, pages, Tab::Periodic);
    EXPECT_EQ(one,
              "The ?title\nIdle\n\nPeriodic processes (1)\nName  Pfad \"q\"  Count\nn     p"
              "             1\n");
    std::string all = ConsoleSnapshot::Text(header, pages, std::nullopt);
    EXPECT_NE(all.find("\nClients (1)\n"), std::string::npos);
    EXPECT_NE(all.find("\nDebug messages (1)\n"), std::string::npos);
    EXPECT_NE(all.find("\nAsynchronous processes (1)\n"), std::string::npos);
}

}  // namespace
}  // namespace farweave
