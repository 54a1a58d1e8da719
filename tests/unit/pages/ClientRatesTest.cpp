/*
 * Tests per-client traffic rates and how the client list page uses them. ClientRates takes each
 * refresh's records and the time of that refresh, keeps one earlier sample per client id, and
 * reports per-second rates from the second sighting on. Totals sum the rates of every client that
 * has one. The page tests drive refreshes through ApplyClients with a clock the fixture controls.
 * They check the rate columns, the row rates and sorting by rate, which is kept beside the stored
 * sort column.
 */
#include "pages/ClientRates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "pages/ClientListPage.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using Clock = ClientRates::Clock;

// Fixed start time, so every rate below is a counter difference divided by a whole number of
// seconds.
const Clock::time_point kStart{100s};

// Builds a record with the given counters and a fixed connection time. The restart test changes
// that time to mark a new connection.
ClientRecord Client(std::uint32_t id, std::uint32_t bytesRead, std::uint32_t bytesWritten = 0,
                    std::uint32_t packetsRead = 0, std::uint32_t packetsWritten = 0) {
    ClientRecord record;
    record.id = id;
    record.bytesRead = bytesRead;
    record.bytesWritten = bytesWritten;
    record.packetsRead = packetsRead;
    record.packetsWritten = packetsWritten;
    record.connectedAt.year = 2024;
    record.connectedAt.month = 3;
    record.connectedAt.day = 1;
    return record;
}

TEST(ClientRatesTest, TwoRefreshesGiveEveryRateAndTheirTotals) {
    ClientRates rates;
    // The first Update only stores a baseline; no rate exists until a second sample for the same
    // id arrives.
    rates.Update(std::vector{Client(1, 1000, 2000, 10, 20), Client(2, 0, 0, 0, 0)}, kStart);
    EXPECT_FALSE(rates.For(1));  // first sight
    EXPECT_EQ(rates.Total().clientsWithRate, 0u);

    // Five seconds later. Client 1 read 6000-1000 = 5000 bytes, which is 1000/s. Client 2 moved
    // from zero, giving 100, 20, 1 and 0.2 per second.
    rates.Update(std::vector{Client(1, 6000, 2500, 60, 25), Client(2, 500, 100, 5, 1)},
                 kStart + 5s);
    auto one = rates.For(1);
    ASSERT_TRUE(one);
    EXPECT_DOUBLE_EQ(one->bytesReadPerSecond, 1000.0);
    EXPECT_DOUBLE_EQ(one->bytesWrittenPerSecond, 100.0);
    EXPECT_DOUBLE_EQ(one->packetsReadPerSecond, 10.0);
    EXPECT_DOUBLE_EQ(one->packetsWrittenPerSecond, 1.0);
    const ClientRates::Totals& total = rates.Total();
    // Both clients now have a rate, so the totals add them: 1000+100 read, 100+20 written, 10+1
    // and 1+0.2 packets.
    EXPECT_EQ(total.clientsWithRate, 2u);
    EXPECT_DOUBLE_EQ(total.sum.bytesReadPerSecond, 1100.0);
    EXPECT_DOUBLE_EQ(total.sum.bytesWrittenPerSecond, 120.0);
    EXPECT_DOUBLE_EQ(total.sum.packetsReadPerSecond, 11.0);
    EXPECT_DOUBLE_EQ(total.sum.packetsWrittenPerSecond, 1.2);
}

// Each case: the client's second record, after a first one of Client(7, 1000, 1000, 100, 100)
// connected at the same time; whether the second refresh gives a rate, and whether a third
// (everything 1000 higher, 1 s later) then does.
struct RestartCase {
    // Shows up in SCOPED_TRACE to tell the cases apart.
    std::string name;
    // Sampled one second after the shared first record.
    ClientRecord second;
    // True when the second sample continues the first, with every counter equal or higher and the
    // same connection time.
    bool rateAtSecond;
};

TEST(ClientRatesTest, ACounterThatGoesDownOrANewConnectionRestartsTheClient) {
    // Higher counters but a different connection hour, so it counts as a different connection, not
    // growth.
    ClientRecord reconnected = Client(7, 5000, 5000, 500, 500);
    reconnected.connectedAt.hour = 9;
    const std::vector<RestartCase> cases = {
        {"all grow", Client(7, 2000, 2000, 200, 200), true},
        {"nothing moved", Client(7, 1000, 1000, 100, 100), true},
        {"bytes read down", Client(7, 10, 2000, 200, 200), false},
        {"bytes written down", Client(7, 2000, 10, 200, 200), false},
        {"packets read down", Client(7, 2000, 2000, 1, 200), false},
        {"packets written down", Client(7, 2000, 2000, 200, 1), false},
        {"new connection time", reconnected, false},
    };
    // Each case uses a fresh ClientRates, so earlier cases leave no samples behind.
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRates rates;
        rates.Update(std::vector{Client(7, 1000, 1000, 100, 100)}, kStart);
        rates.Update(std::vector{c.second}, kStart + 1s);
        auto second = rates.For(7);
        ASSERT_EQ(second.has_value(), c.rateAtSecond);
        if (second) {
            EXPECT_GE(second->bytesReadPerSecond, 0.0);
        }
        // The third sample differs from the second only in bytesRead (+1000, 1 s later). Whether
        // the second restarted or not, the rate is 1000/s read and 0/s written.
        ClientRecord third = c.second;
        third.bytesRead += 1000;
        rates.Update(std::vector{third}, kStart + 2s);
        auto after = rates.For(7);
        ASSERT_TRUE(after);  // restarted from the second record, never a spike or below zero
        EXPECT_DOUBLE_EQ(after->bytesReadPerSecond, 1000.0);
        EXPECT_DOUBLE_EQ(after->bytesWrittenPerSecond, 0.0);
    }
}

// A client missing from a refresh is dropped at once, so TrackedClients falls to 1.
TEST(ClientRatesTest, AClientThatLeftIsForgottenAndStartsOverWhenItComesBack) {
    ClientRates rates;
    rates.Update(std::vector{Client(1, 100), Client(2, 100)}, kStart);
    rates.Update(std::vector{Client(2, 200)}, kStart + 1s);
    EXPECT_EQ(rates.TrackedClients(), 1u);
    EXPECT_FALSE(rates.For(1));
    // Back with higher counters after a gap: no rate averaged over the time it was away.
    rates.Update(std::vector{Client(1, 100000), Client(2, 300)}, kStart + 2s);
    // Client 1 returns after a gap; this is a first sight again, so it has no rate.
    EXPECT_FALSE(rates.For(1));
    ASSERT_TRUE(rates.For(2));
    // Client 2 went 200 to 300 in 1 s.
    EXPECT_DOUBLE_EQ(rates.For(2)->bytesReadPerSecond, 100.0);
    EXPECT_EQ(rates.Total().clientsWithRate, 1u);
}

// A zero or negative elapsed time gives no rate, but the new sample still replaces the baseline.
TEST(ClientRatesTest, AClockThatStandsStillOrGoesBackGivesNoRateAndNoDivisionByZero) {
    ClientRates rates;
    rates.Update(std::vector{Client(1, 100)}, kStart);
    rates.Update(std::vector{Client(1, 200)}, kStart);
    EXPECT_FALSE(rates.For(1));
    rates.Update(std::vector{Client(1, 300)}, kStart - 1s);
    EXPECT_FALSE(rates.For(1));
    // The baseline is now the kStart-1s sample of 300, so (400-300) / 2 s = 50/s.
    rates.Update(std::vector{Client(1, 400)}, kStart + 1s);  // 2 s after the last pair
    ASSERT_TRUE(rates.For(1));
    EXPECT_DOUBLE_EQ(rates.For(1)->bytesReadPerSecond, 50.0);
}

TEST(ClientRatesTest, ADuplicateIdInOneReplyKeepsTheFirstRecord) {
    ClientRates rates;
    // Only the first record with id 3 counts: (300-100) / 2 s = 100/s. The trailing zero record is
    // ignored and not counted twice.
    rates.Update(std::vector{Client(3, 100)}, kStart);
    rates.Update(std::vector{Client(3, 300), Client(3, 0)}, kStart + 2s);
    ASSERT_TRUE(rates.For(3));
    EXPECT_DOUBLE_EQ(rates.For(3)->bytesReadPerSecond, 100.0);
    EXPECT_EQ(rates.Total().clientsWithRate, 1u);
}

TEST(ClientRatesTest, ClearForgetsEverything) {
    ClientRates rates;
    rates.Update(std::vector{Client(1, 100)}, kStart);
    rates.Update(std::vector{Client(1, 200)}, kStart + 1s);
    // Clear drops every baseline and total, so the next Update is a first sight for client 1.
    rates.Clear();
    EXPECT_EQ(rates.TrackedClients(), 0u);
    EXPECT_EQ(rates.Total().clientsWithRate, 0u);
    rates.Update(std::vector{Client(1, 300)}, kStart + 2s);
    EXPECT_FALSE(rates.For(1));
}

// The page keeps the rates of its refreshes, gives them as raw values and sorts by them.
class ClientListPageRatesTest : public ::testing::Test {
  protected:
    // No stored column widths are passed; only the columns are set up.
    void SetUp() override { page.SetUpColumns({}); }

    // Wraps the records in a connected fetch and applies them, as a refresh would.
    void Apply(std::vector<ClientRecord> records) {
        ClientListPage::ListFetch fetch;
        fetch.connected = true;
        fetch.records = std::move(records);
        page.ApplyClients(fetch, 99);
    }
    // In the order the page's sort state asks for.
    std::vector<std::int64_t> RowIds() const {
        std::vector<std::int64_t> ids;
        // SortedRows gives the rows in display order; each row is mapped back to its client id
        // from the raw client column.
        for (int row : testing::SortedRows(page)) {
            ids.push_back(
                std::get<std::int64_t>(page.RawValue(row, ClientListPage::kClientColumn)));
        }
        return ids;
    }

    // Each ApplyClients reads the page's clock from this field, so tests move time forward by
    // changing it.
    Clock::time_point now = kStart;
    // The page is constructed with a name lambda and a clock lambda; the clock lambda returns the
    // fixture's now.
    ClientListPage page{[](unsigned) { return WideString(u"h"); }, [this] { return now; }};
};

TEST_F(ClientListPageRatesTest, RateColumnsHoldRawRatesAndSortTopTalkersFirst) {
    // Sorted ascending on column 0, so rows follow client id: clients 1, 2, 3, 5 after the second
    // refresh.
    page.SetSortState(0, true);
    Apply({Client(1, 0), Client(2, 0), Client(3, 0), Client(4, 0)});
    for (int column = ClientListPage::kBytesReadRateColumn;
         column < ClientListPage::kBytesReadRateColumn + ClientListPage::kRateColumns; ++column) {
        // Before any second sample, every rate cell holds no value, not 0.0.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(page.RawValue(0, column)));
    }
    now += 10s;
    // Client 4 is new in this refresh and has no rate yet.
    Apply({Client(1, 100), Client(2, 5000, 0, 0, 70), Client(3, 2000), Client(5, 1 << 30)});
    ASSERT_EQ(page.RowCount(), 4);
    EXPECT_EQ(std::get<double>(page.RawValue(1, ClientListPage::kBytesReadRateColumn)), 500.0);
    EXPECT_EQ(std::get<double>(page.RawValue(1, ClientListPage::kPacketsWrittenRateColumn)), 7.0);
    EXPECT_EQ(page.RowRates(1)->bytesReadPerSecond, 500.0);
    // Row 3 is client 5, seen only once so far.
    EXPECT_FALSE(page.RowRates(3));
    EXPECT_EQ(page.Rates().Total().clientsWithRate, 3u);

    page.HeaderClick(ClientListPage::kBytesReadRateColumn);  // ascending: no rate first
    // Ascending puts the client without a rate first, then 10, 200 and 500.
    EXPECT_EQ(RowIds(), (std::vector<std::int64_t>{5, 1, 3, 2}));
    // A second click on the same column reverses the order.
    page.HeaderClick(ClientListPage::kBytesReadRateColumn);
    EXPECT_EQ(RowIds(), (std::vector<std::int64_t>{2, 3, 1, 5}));
}

// The stored sort column means one of the page's own columns; a rate sort is kept beside it.
TEST_F(ClientListPageRatesTest, ARateSortLeavesTheStoredSortColumnItsMeaning) {
    // The stored sort is the user column; rate columns are not stored as the sort column.
    page.SetSortState(ClientListPage::kUserColumn, true);
    Apply({Client(1, 0), Client(2, 0), Client(3, 0)});
    now += 10s;
    Apply({Client(1, 100), Client(2, 5000), Client(3, 2000)});

    struct Step {
        int click;
        // Expected SortColumn after the click. Rate clicks leave it unchanged.
        int sortColumn;  // as stored
        // Expected RateSortColumn; unset once an ordinary column is clicked.
        std::optional<int> rateColumn;
        bool ascending;
        std::vector<std::int64_t> ids;
    };
    const int bytesRead = ClientListPage::kBytesReadRateColumn;
    const int packetsRead = ClientListPage::kPacketsReadRateColumn;
    // Rates are 10, 500 and 200 B/s for clients 1, 2 and 3. Every packet counter is zero, so
    // sorting by packetsRead ties all rows.
    const std::vector<Step> steps = {
        {bytesRead, ClientListPage::kUserColumn, bytesRead, true, {1, 3, 2}},
        {bytesRead, ClientListPage::kUserColumn, bytesRead, false, {2, 3, 1}},
        // Equal rates (and equal users below) keep the order the clients came in.
        {packetsRead, ClientListPage::kUserColumn, packetsRead, false, {1, 2, 3}},
        // Back to the column sorted by before the rates: it is another column now, so the
        // direction stays.
        {ClientListPage::kUserColumn, ClientListPage::kUserColumn, std::nullopt, false, {1, 2, 3}},
        {ClientListPage::kClientColumn,
         ClientListPage::kClientColumn,
         std::nullopt,
         false,
         {3, 2, 1}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click);
        page.HeaderClick(step.click);
        EXPECT_EQ(page.SortColumn(), step.sortColumn);
        EXPECT_EQ(page.RateSortColumn(), step.rateColumn);
        // The header shows the rate column while a rate sort is active, otherwise the stored
        // column.
        EXPECT_EQ(page.ShownSortColumn(), step.rateColumn.value_or(step.sortColumn));
        EXPECT_EQ(page.SortAscending(), step.ascending);
        EXPECT_EQ(RowIds(), step.ids);
    }

    // A stored column past the page's own sorts nothing, by rate or otherwise.
    page.SetSortState(bytesRead, false);
    EXPECT_FALSE(page.RateSortColumn());
    EXPECT_EQ(page.ShownSortColumn(), -1);
    Apply({Client(2, 9000), Client(1, 9000), Client(3, 9000)});
    // The reply lists client 2 first, yet the rows come out 1, 2, 3, since this stored column
    // gives no ordering.
    EXPECT_EQ(RowIds(), (std::vector<std::int64_t>{1, 2, 3}));
    ClientRecord a = Client(1, 1);
    ClientRecord b = Client(2, 2);
    // CompareBy treats two records as equal for such a column, whatever their counters.
    EXPECT_EQ(ClientListPage::CompareBy(page.SortColumn(), page.SortAscending(), a, b), 0);
}

TEST_F(ClientListPageRatesTest, ARefreshWithoutConnectionKeepsTheRates) {
    Apply({Client(1, 0)});
    now += 1s;
    // Client 1 read 10 bytes in 1 s, giving 10/s.
    Apply({Client(1, 10)});
    now += 1s;
    // A default fetch, with connected never set, leaves the rows and their rates as they were.
    page.ApplyClients(ClientListPage::ListFetch{}, 99);
    ASSERT_TRUE(page.RowRates(0));
    EXPECT_EQ(page.RowRates(0)->bytesReadPerSecond, 10.0);
}

}  // namespace
}  // namespace farweave
