/*
 * Checks how ClientListPresentation turns the client rows of a ClientListPage into cell texts,
 * headings, alignment, values and the list of shown rows. Each test feeds records through
 * ApplyClients as one connected fetch, then reads cells through the presentation, which reads from
 * the page it was built on. The page's clock is the fixture's now member, so a test moves time by
 * adding to it between two fetches, and the second fetch then yields rates. Filters match the
 * shown texts, while sorting goes by the values, set through the page's sort state or header
 * clicks.
 */
#include "presentation/ClientListPresentation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/StringId.h"
#include "presentation/Presentations.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kMonitorId = 77;

// Builds a record whose address ends in its id, so an address filter can pick rows by id, and
// gives every record the same connection fields.
ClientRecord Client(std::uint32_t id, std::string user = "alice") {
    ClientRecord record;
    record.id = id;
    record.address = "10.0.0." + std::to_string(id);
    record.user = std::move(user);
    record.connectedAt = {2024, 3, 2, 5, 12, 34, 56, 0};
    return record;
}

class ClientListPresentationTest : public ::testing::Test {
  protected:
    // Columns must be set up before any fetch is applied or any cell is read back.
    void SetUp() override { page.SetUpColumns({}); }

    void Apply(std::vector<ClientRecord> records) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        fetch.records = std::move(records);
        // kMonitorId is passed as this monitor's own id; a server monitor record with the same id
        // shows a different user text from one with another id.
        page.ApplyClients(fetch, kMonitorId);
    }
    std::vector<std::string> Shown(const RowFilter* filter, int column) const {
        std::vector<std::string> texts;
        for (int row : list.ShownRows(filter, list.PageSort())) {
            texts.push_back(list.Text(row, column));
        }
        return texts;
    }

    ClientRates::Clock::time_point now{};
    // Declared after now and before list, so the clock lambda and the presentation's page
    // reference bind to members that are already built.
    ClientListPage page{ListPage::StringTableTexts(), [this] { return now; }};
    ClientListPresentation list{page};
};

TEST_F(ClientListPresentationTest, CellsOfARecord) {
    ClientRecord record = Client(65535);
    record.address = "host.example:4711";
    // Counters are unsigned: 2^31 and more are not negative numbers.
    record.packetsRead = 0x80000000u;
    record.packetsWritten = 2;
    record.bytesRead = 2154586191u;
    record.bytesWritten = 0xFFFFFFFFu;
    record.locks = 9;
    ClientRecord untimed = Client(3);
    // Empty connection fields are still formatted, as default TimeFields, rather than shown blank.
    untimed.connectedAt = {};
    Apply({record, untimed});
    const std::vector<std::string> expected = {
        "65535",      "host.example:4711",
        "alice",      DateTime::FromFields(record.connectedAt).FormatDateTime(true).ToNarrow(),
        "2147483648", "2",
        "2154586191", "4294967295",
        "9"};
    ASSERT_EQ(list.ColumnCount(), ClientListPage::kColumns);
    for (int column = 0; column < list.ColumnCount(); ++column) {
        EXPECT_EQ(list.Text(0, column), expected[static_cast<std::size_t>(column)]) << column;
    }
    EXPECT_EQ(list.Text(1, ClientListPage::kConnectedColumn),
              DateTime::FromFields(TimeFields{}).FormatDateTime(true).ToNarrow());
    // A row or a column past the end reads as empty text instead of failing.
    EXPECT_EQ(list.Text(2, 0), "");
    EXPECT_EQ(list.Text(0, ClientListPage::kColumns), "");
    EXPECT_EQ(list.Heading(ClientListPage::kConnectedColumn).ToNarrow(), "Time of connection");
    EXPECT_TRUE(list.RightAligned(ClientListPage::kConnectedColumn));
    EXPECT_FALSE(list.RightAligned(ClientListPage::kUserColumn));
}

TEST_F(ClientListPresentationTest, UserCellByType) {
    struct Case {
        std::uint32_t id;
        std::int32_t type;
        const char* shown;
    };
    const Case cases[] = {
        {1, 0, "alice"},
        {kMonitorId, 1, "This server monitor"},
        {3, 1, "Server monitor"},
        {kMonitorId + 1, 2, "Log viewer"},
        {5, 3, "Message type importer"},
        {6, 4, "COM client"},
        {7, 9, "alice"},  // no name for the kind: the user text
    };
    std::vector<ClientRecord> records;
    for (const Case& c : cases) {
        records.push_back(Client(c.id));
        records.back().type = c.type;
    }
    Apply(records);
    // Rows keep the order they were applied in, so row k is case k.
    for (int row = 0; row < page.RowCount(); ++row) {
        EXPECT_EQ(list.Text(row, ClientListPage::kUserColumn), cases[row].shown) << row;
    }
}

// The shown rows: those the filter lets through, in the order of the page's sort, whatever
// order the rows came in.
TEST_F(ClientListPresentationTest, ShownRowsFilterOnTheShownTextsAndSortOnTheValues) {
    std::vector<ClientRecord> records;
    for (std::uint32_t id : {4, 1, 5, 2, 3}) {
        records.push_back(Client(id, id % 2 == 0 ? "Billing" : "orders"));
        // The value is id * 7 % 5; for example, id 4 gives 28 % 5 = 3.
        records.back().bytesRead = id * 7 % 5;
    }
    records[2].type = ClientRecord::kLogViewer;  // client 5 shows "Log viewer", not "orders"
    Apply(records);

    // These filters name no column and match the shown texts regardless of case, so "billing"
    // finds the "Billing" users, clients 4 and 2.
    const RowFilter billing("billing");
    const RowFilter viewer("viewer");
    // Slashes mark a regular expression, here limited to the address column; it matches the
    // addresses that end in .1 or .5.
    const RowFilter address("/0\\.(1|5)$/", ClientListPage::kAddressColumn);
    page.SetSortState(ClientListPage::kClientColumn, false);
    EXPECT_EQ(Shown(&billing, 0), (std::vector<std::string>{"4", "2"}));
    EXPECT_EQ(Shown(&viewer, 0), (std::vector<std::string>{"5"}));
    EXPECT_EQ(Shown(&address, 0), (std::vector<std::string>{"5", "1"}));
    EXPECT_EQ(Shown(nullptr, 0), (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    page.SetSortState(ClientListPage::kBytesReadColumn, true);  // 3, 2, 0, 4, 1 bytes
    EXPECT_EQ(Shown(nullptr, 0), (std::vector<std::string>{"5", "3", "1", "4", "2"}));
    // Without a sort, the rows come back in the order they were applied.
    EXPECT_EQ(list.ShownRows(nullptr, std::nullopt), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(ClientListPresentationTest, RatesSortTopTalkersFirstAndClientsWithoutOneLast) {
    Apply({Client(1), Client(2), Client(3)});
    // The fetch at time zero gives each client a starting count. Ten seconds later the new counts
    // give 10, 500 and 200 bytes a second, and client 4, new in the second fetch, has no rate.
    now += 10s;
    std::vector<ClientRecord> records = {Client(1), Client(2), Client(3), Client(4)};
    records[0].bytesRead = 100;
    records[1].bytesRead = 5000;
    records[2].bytesRead = 2000;
    Apply(records);
    page.HeaderClick(ClientListPage::kBytesReadRateColumn);
    page.HeaderClick(ClientListPage::kBytesReadRateColumn);
    // After the second click the rate column sorts highest first, and the client without a rate
    // comes last.
    EXPECT_EQ(Shown(nullptr, 0), (std::vector<std::string>{"2", "3", "1", "4"}));
    // Row 1 is client 2 in applied order: 5000 bytes over 10 seconds.
    EXPECT_EQ(std::get<double>(list.Value(1, ClientListPage::kBytesReadRateColumn)), 500.0);
}

TEST(PresentationsTest, EachPageGetsItsOwn) {
    ClientListPage clients;
    // For a ClientListPage, PresentationOf returns a ClientListPresentation.
    EXPECT_NE(dynamic_cast<const ClientListPresentation*>(PresentationOf(clients).get()), nullptr);
}

}  // namespace
}  // namespace farweave
