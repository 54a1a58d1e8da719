/*
 * Exercises ListExport, which writes a presentation's rows as CSV or JSON, and reads the CSV back
 * with ReadCsv to check it field by field. Each column gives its shown text, and each column
 * holding a number or a time adds a field headed with the value suffix that carries its raw value.
 * The fixture applies two fetches ten seconds apart so rate columns hold values, then sorts and
 * filters as a view would. Every export takes the resulting row list in the given order.
 */
#include "presentation/ListExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pages/ClientListPage.h"
#include "pages/RowFilter.h"
#include "presentation/ClientListPresentation.h"
#include "support/CsvReader.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
// Packets read grow with the id (id * 3), and all records share one connection time, so the time's
// value field is the same in every row.
ClientRecord Client(std::uint32_t id, std::string address, std::string user,
                    std::uint32_t bytesRead) {
    ClientRecord record;
    record.id = id;
    record.address = std::move(address);
    record.user = std::move(user);
    record.bytesRead = bytesRead;
    record.packetsRead = id * 3;
    record.connectedAt = {2024, 3, 2, 5, 12, 34, 56, 789};  // a Tuesday
    return record;
}

class ListExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page.SetUpColumns({});
        // Two fetches ten seconds apart move bytes read by 1000, 100, 200, 0 and 0 for clients 1
        // to 5, giving rates of 100, 10, 20, 0 and 0 bytes a second.
        Apply(0);
        now += 10s;
        Apply(100);
        // Sorted by user, descending, and filtered: what the view shows.
        page.SetSortState(ClientListPage::kUserColumn, false);
        // Matches a comma, a quote, a newline or the word plain, so four users pass and the fifth,
        // which has none of these, is left out.
        RowFilter filter("/,|\"|\\n|plain/");
        shown = list.ShownRows(&filter, list.PageSort());
    }

    void Apply(std::uint32_t extra) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        fetch.records = {Client(1, "10.0.0.1", "plain", 1000 + extra * 10),
                         Client(2, "10.0.0.2", "comma, inside", 5000 + extra),
                         Client(3, "10.0.0.3", "say \"hi\"", 50 + extra * 2),
                         Client(4, "10.0.0.4", "two\r\nlines\nand \xe2\x82\xac", 7),
                         Client(5, "10.0.0.5", "hidden by the filter", 9)};
        // 99 is this monitor's id, and no record here has it.
        page.ApplyClients(fetch, 99);
    }

    ClientRates::Clock::time_point now{};
    // Headings are the string ids formatted as H followed by the number, so the tests read them
    // through ColumnAt instead of using fixed text.
    ClientListPage page{[](unsigned id) { return WideString::Formatted(L"H%u", id); },
                        [this] { return now; }};
    ClientListPresentation list{page};
    std::vector<int> shown;
};

TEST_F(ListExportTest, CsvReadsBackAsTheShownRowsWithValuesBesideNumbersAndTimes) {
    ASSERT_EQ(shown.size(), 4u);
    const std::string csv = ListExport::Csv(list, shown);
    std::optional<CsvRecords> records = ReadCsv(csv);
    ASSERT_TRUE(records) << csv;
    // One record for the headings, plus one for each shown row.
    ASSERT_EQ(records->size(), shown.size() + 1);

    // Headings: text columns alone, numbers and times with their values beside them.
    const std::vector<std::string>& headings = records->front();
    std::vector<std::string> expected;
    for (int column = 0; column < page.ColumnCount(); ++column) {
        std::string heading = page.ColumnAt(column)->heading.ToUtf8Lenient();
        expected.push_back(heading);
        // Address and user are the only text-only columns, so every other column adds a value
        // field.
        if (column != ClientListPage::kAddressColumn && column != ClientListPage::kUserColumn) {
            expected.push_back(heading + " (value)");
        }
    }
    EXPECT_EQ(headings, expected);

    for (std::size_t k = 0; k < shown.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::string>& fields = (*records)[k + 1];
        // Embedded commas, quotes and line breaks must not split or merge fields, so each record
        // has exactly as many fields as there are headings.
        ASSERT_EQ(fields.size(), headings.size());
        std::size_t field = 0;
        for (int column = 0; column < page.ColumnCount(); ++column) {
            EXPECT_EQ(fields[field++], list.Text(shown[k], column));
            if (column == ClientListPage::kConnectedColumn) {
                // The connection time's value field is a UTC timestamp text, the same for every
                // row.
                EXPECT_EQ(fields[field++], "2024-03-05T12:34:56Z");
            } else if (column != ClientListPage::kAddressColumn &&
                       column != ClientListPage::kUserColumn) {
                // Each other value field is the decimal form of the column's 64-bit integer raw
                // value.
                EXPECT_EQ(fields[field++],
                          std::to_string(std::get<std::int64_t>(page.RawValue(shown[k], column))));
            }
        }
    }
    // In the order given: users descending, the filtered one left out.
    EXPECT_EQ((*records)[1][3], "two\r\nlines\nand \xe2\x82\xac");
    EXPECT_EQ((*records)[2][3], "say \"hi\"");
    EXPECT_EQ((*records)[4][3], "comma, inside");
    // A quote inside a field is doubled, and the whole field is wrapped in quotes.
    EXPECT_NE(csv.find("\"say \"\"hi\"\"\""), std::string::npos);
}

TEST_F(ListExportTest, ExtraColumnsTakeTheirTextFromTheRawValue) {
    // Each Column names a page column, a heading and an optional formatter for its text field;
    // with no formatter, the shown text is used.
    std::vector<ListExport::Column> columns = {
        {ClientListPage::kClientColumn, "Client", {}},
        {ClientListPage::kBytesReadRateColumn, "Bytes read/s",
         [](const ListPage::CellValue& value) {
             // The formatter receives the raw value: a present rate is cut to a whole number, and
             // a missing one gives a dash.
             const double* rate = std::get_if<double>(&value);
             return rate != nullptr ? std::to_string(static_cast<long>(*rate)) + " B/s"
                                    : std::string("-");
         }},
    };
    page.SetSortState(ClientListPage::kClientColumn, false);
    // The rate sort takes over from the client sort, with the highest bytes-read rate first.
    page.SetRateSortColumn(ClientListPage::kBytesReadRateColumn);
    const std::vector<int> all = list.ShownRows(nullptr, list.PageSort());
    std::optional<CsvRecords> records = ReadCsv(ListExport::Csv(list, all, columns));
    ASSERT_TRUE(records);
    EXPECT_EQ(records->at(0), (std::vector<std::string>{"Client", "Client (value)", "Bytes read/s",
                                                        "Bytes read/s (value)"}));
    // Client 1 read 1000 more bytes in 10 seconds, giving 100 B/s with the value 100.
    EXPECT_EQ(records->at(1), (std::vector<std::string>{"1", "1", "100 B/s", "100"}));
    EXPECT_EQ(records->at(2), (std::vector<std::string>{"3", "3", "20 B/s", "20"}));
    EXPECT_EQ(records->at(3), (std::vector<std::string>{"2", "2", "10 B/s", "10"}));
    // Client 5 kept its count, so its rate is 0; row 4, also at 0, is not checked.
    EXPECT_EQ(records->at(5), (std::vector<std::string>{"5", "5", "0 B/s", "0"}));
}

TEST_F(ListExportTest, JsonHoldsTheSameRowsAndValues) {
    // The JSON holds one object for each shown row, keyed by the column headings.
    nlohmann::json json = nlohmann::json::parse(ListExport::Json(list, shown));
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), shown.size());
    const std::string client =
        page.ColumnAt(ClientListPage::kClientColumn)->heading.ToUtf8Lenient();
    const std::string user = page.ColumnAt(ClientListPage::kUserColumn)->heading.ToUtf8Lenient();
    const std::string connected =
        page.ColumnAt(ClientListPage::kConnectedColumn)->heading.ToUtf8Lenient();
    EXPECT_EQ(json[0][user], "two\r\nlines\nand \xe2\x82\xac");
    // Numbers keep their type in JSON: the value is the number 4, while the text is the string
    // "4".
    EXPECT_EQ(json[0][client + " (value)"], 4);
    EXPECT_EQ(json[0][client], "4");
    EXPECT_EQ(json[0][connected + " (value)"], "2024-03-05T12:34:56Z");
    // Text-only columns get no value key.
    EXPECT_FALSE(json[0].contains(user + " (value)"));
}

// A rate is a real: its raw value is a plain number to three decimals, not the fifteen a double
// holds, in the CSV and the JSON alike.
TEST(ListExportRateTest, RatesAreWrittenToThreeDecimals) {
    ClientRates::Clock::time_point now{};
    ClientListPage page([](unsigned id) { return WideString::Formatted(L"H%u", id); },
                        [&now] { return now; });
    page.SetUpColumns({});
    ClientListPresentation list(page);
    auto apply = [&page](std::uint32_t first, std::uint32_t second, std::uint32_t third) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        fetch.records = {Client(1, "a", "a", first), Client(2, "b", "b", second),
                         Client(3, "c", "c", third)};
        page.ApplyClients(fetch, 99);
    };
    // Starting counts at time zero; three seconds later the deltas 11230, 2 and 0 give the rates.
    apply(0, 0, 0);
    now += std::chrono::seconds(3);
    apply(11230, 2, 0);  // 3743.333... and 0.666... bytes a second

    const std::vector<ListExport::Column> columns = {
        {ClientListPage::kClientColumn, "Client", {}},
        {ClientListPage::kBytesReadRateColumn, "Bytes read/s",
         [](const ListPage::CellValue&) { return std::string("shown"); }},
    };
    const std::vector<int> rows = {0, 1, 2};
    std::optional<CsvRecords> csv = ReadCsv(ListExport::Csv(list, rows, columns));
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->size(), 4u);
    // 11230 / 3 rounds to 3743.333 and 2 / 3 to 0.667; trailing zeros are dropped, so zero is
    // written as 0.
    EXPECT_EQ(csv->at(1)[3], "3743.333");
    EXPECT_EQ(csv->at(2)[3], "0.667");
    EXPECT_EQ(csv->at(3)[3], "0");

    nlohmann::json json = nlohmann::json::parse(ListExport::Json(list, rows, columns));
    EXPECT_EQ(json[0]["Bytes read/s (value)"].dump(), "3743.333");
    EXPECT_EQ(json[1]["Bytes read/s (value)"].dump(), "0.667");
    // JSON keeps the rate as a double, so zero dumps as 0.0.
    EXPECT_EQ(json[2]["Bytes read/s (value)"].dump(), "0.0");

    // 89.99999999999999 rounds to 90.000, which is written without the zeros; -0.0001 rounds to
    // zero and loses its sign.
    EXPECT_EQ(ListExport::ValueText(ListPage::CellValue(89.99999999999999)), "90");
    EXPECT_EQ(ListExport::ValueText(ListPage::CellValue(-0.0001)), "0");
    EXPECT_EQ(ListExport::ValueText(ListPage::CellValue(1e12 / 7)), "142857142857.143");
}

// A client past 2 GiB read is exported as the count it is, never as a negative number.
TEST(ListExportCounterTest, CountersAbove2To31StayUnsigned) {
    // No clock is passed, and only one fetch is applied, so the checks below need no rate.
    ClientListPage page([](unsigned id) { return WideString::Formatted(L"H%u", id); });
    page.SetUpColumns({});
    ClientListPresentation list(page);
    ClientListPage::ListFetch fetch;
    fetch.connected = true;
    fetch.records = {Client(1, "10.0.0.1", "big", 2154586191u)};
    fetch.records[0].locks = 0xFFFFFFFFu;
    page.ApplyClients(fetch, 99);
    const std::vector<int> rows = {0};

    std::optional<CsvRecords> csv = ReadCsv(ListExport::Csv(list, rows));
    ASSERT_TRUE(csv);
    const std::vector<std::string>& headings = csv->at(0);
    // Finds a field by its heading so the test does not depend on column positions; a missing
    // heading gives "(missing)", which fails the checks.
    auto field = [&](const std::string& heading) {
        auto at = std::find(headings.begin(), headings.end(), heading);
        return at != headings.end() ? csv->at(1)[static_cast<std::size_t>(at - headings.begin())]
                                    : std::string("(missing)");
    };
    const std::string bytesRead =
        page.ColumnAt(ClientListPage::kBytesReadColumn)->heading.ToUtf8Lenient();
    const std::string locks = page.ColumnAt(ClientListPage::kLocksColumn)->heading.ToUtf8Lenient();
    EXPECT_EQ(field(bytesRead), "2154586191");
    EXPECT_EQ(field(bytesRead + " (value)"), "2154586191");
    EXPECT_EQ(field(locks), "4294967295");
    EXPECT_EQ(field(locks + " (value)"), "4294967295");

    nlohmann::json json = nlohmann::json::parse(ListExport::Json(list, rows));
    EXPECT_EQ(json[0][bytesRead], "2154586191");
    // The value is an unsigned JSON number, not a wrapped negative one.
    EXPECT_EQ(json[0][bytesRead + " (value)"], 2154586191u);
    EXPECT_EQ(json[0][locks], "4294967295");
}

TEST_F(ListExportTest, NothingToWriteAndRowsThatDoNotExist) {
    // Rows -1 and 99 do not exist and are skipped.
    const std::vector<int> rows = {-1, 99};
    EXPECT_EQ(ReadCsv(ListExport::Csv(list, rows))->size(), 1u);  // the headings only
    // An empty array followed by a newline.
    EXPECT_EQ(ListExport::Json(list, rows), "[]\n");
    // Without rows nothing holds a number: no value columns.
    EXPECT_EQ(ReadCsv(ListExport::Csv(list, {}))->front().size(),
              static_cast<std::size_t>(page.ColumnCount()));
}

TEST(ListExportFieldTest, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(ListExport::CsvField("plain text"), "plain text");
    // Empty text stays an empty field, not two quotes.
    EXPECT_EQ(ListExport::CsvField(""), "");
    EXPECT_EQ(ListExport::CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(ListExport::CsvField("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(ListExport::CsvField("a\rb"), "\"a\rb\"");
    EXPECT_EQ(ListExport::CsvField("a\nb"), "\"a\nb\"");
    EXPECT_EQ(ListExport::ValueText(ListPage::CellValue(0.1)), "0.1");
    // A text value has no value text.
    EXPECT_EQ(ListExport::ValueText(ListPage::CellValue(std::string("x"))), "");
}

TEST(ListExportFieldTest, GuardsWhatASpreadsheetWouldReadAsAFormula) {
    // Only a leading =, +, -, @, tab or carriage return gets an apostrophe in front; the same
    // characters later in the text, or a leading apostrophe, leave the text unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"=1+2", "'=1+2"}, {"+1", "'+1"},          {"-1", "'-1"},  {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},   {"\rx", "'\rx"},        {"a=1", "a=1"}, {"", ""},
        {"1-2", "1-2"},    {"'quoted", "'quoted"},
    };
    for (const auto& [text, guarded] : cases) {
        EXPECT_EQ(ListExport::GuardFormula(text), guarded) << text;
    }
}

TEST(ListExportFormulaTest, AGuardedFileQuotesTextCellsAndLeavesValuesAlone) {
    ClientListPage page([](unsigned id) { return WideString::Formatted(L"H%u", id); },
                        [] { return ClientRates::Clock::time_point{}; });
    page.SetUpColumns({});
    ClientListPresentation list(page);
    ClientListPage::ListFetch fetch;
    fetch.connected = true;
    // The address and the user both start with formula characters.
    fetch.records = {Client(1, "=HYPERLINK(\"http://x\")", "@cmd", 5)};
    page.ApplyClients(fetch, 99);
    const std::vector<int> rows = {0};
    std::optional<CsvRecords> plain = ReadCsv(ListExport::Csv(list, rows));
    std::optional<CsvRecords> guarded = ReadCsv(
        ListExport::Csv(list, rows, ListExport::PageColumns(list), ListExport::Formulas::Guarded));
    ASSERT_TRUE(plain && guarded);
    ASSERT_EQ(plain->size(), 2u);
    ASSERT_EQ(guarded->size(), 2u);
    const std::vector<std::string>& headings = guarded->front();
    for (std::size_t field = 0; field < headings.size(); ++field) {
        const std::string& before = (*plain)[1][field];
        const std::string& after = (*guarded)[1][field];
        // Guarding leaves value fields unchanged and passes text fields through GuardFormula.
        if (headings[field].ends_with(ListExport::kValueSuffix)) {
            EXPECT_EQ(after, before) << headings[field];
        } else {
            EXPECT_EQ(after, ListExport::GuardFormula(before)) << headings[field];
        }
    }
    // Field 2 is the address and field 3 is the user, after the client's text and value fields.
    EXPECT_EQ((*guarded)[1][2], "'=HYPERLINK(\"http://x\")");
    EXPECT_EQ((*guarded)[1][3], "'@cmd");
}

}  // namespace
}  // namespace farweave
