/*
 * Tests ClientListPage by feeding FakeChannel hand-built list replies. WriteRecord encodes each
 * Rec with fields gated by its version tag, and ListReply puts two zero int32s and a record count
 * in front. The fixture's page gets a clock that never advances, so a row changes only when its
 * record does. Tests cover exact request bytes, how the client type carries across record
 * versions, and text limits. They also cover short or inconsistent replies, failed exchanges,
 * ID-keyed row updates with their observer events, sorting, header clicks and the disconnect
 * rules.
 */
#include "pages/ClientListPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

using testing::Bytes;
using testing::ExpectedPacket;
using testing::FakeChannel;
using testing::Le32;
using testing::RecordingObserver;
using testing::WireBytes;

constexpr std::int32_t kListMonitorId = 77;

// One client record as sent; judging by the tests, counters[0] reads back as packetsRead and
// counters[4] as locks.
struct Rec {
    std::uint8_t version = 2;
    std::uint16_t id = 0;
    std::u16string address = u"10.0.0.1";
    std::u16string user = u"alice";
    std::uint32_t counters[5] = {1, 2, 3, 4, 5};
    double connectedAt = 40000.5;
    std::int32_t type = 0;
};

void WriteRecord(Packet& p, const Rec& r) {
    // The version tag decides what follows: version 0 ends after the counters, version 1 adds the
    // connect time, version 2 also the type.
    FormatTag(p, r.version);
    // The 16-bit ID goes out through an int16 cast, so IDs above 32767 keep their bit pattern.
    WriteInt16(p, static_cast<std::int16_t>(r.id));
    WriteString(p, WideString(std::u16string_view(r.address)));
    WriteString(p, WideString(std::u16string_view(r.user)));
    for (std::uint32_t c : r.counters) {
        WriteUInt32(p, c);
    }
    if (r.version >= 1) {
        WriteToPacket(p, DateTime::FromDayCount(r.connectedAt));
    }
    if (r.version >= 2) {
        WriteInt32(p, r.type);
    }
}

Packet ListReply(const std::vector<Rec>& records, std::optional<std::uint32_t> count = {}) {
    Packet reply(0, ClientListPage::kListReplySubType);
    WriteInt32(reply, 0);
    WriteInt32(reply, 0);
    // The count can be forced away from the real number of records to build inconsistent replies.
    WriteUInt32(reply, count.value_or(static_cast<std::uint32_t>(records.size())));
    for (const Rec& r : records) {
        WriteRecord(reply, r);
    }
    return reply;
}

Rec Client(std::uint16_t id) {
    Rec r;
    r.id = id;
    return r;
}

// The ids in the order the page's sort state shows them.
std::vector<std::uint32_t> ShownIds(const ClientListPage& page) {
    std::vector<std::uint32_t> ids;
    // SortedRows gives storage rows in display order; RowRecord maps each to its record.
    for (int row : testing::SortedRows(page)) {
        ids.push_back(page.RowRecord(row)->id);
    }
    return ids;
}

std::vector<std::uint32_t> PageIds(const ClientListPage& page) {
    std::vector<std::uint32_t> ids;
    // Storage order, which sorting leaves unchanged.
    for (const ClientRecord& record : page.Records()) {
        ids.push_back(record.id);
    }
    return ids;
}

class ClientListPageTest : public ::testing::Test {
  protected:
    void SetUp() override { page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2)); }

    int RefreshWith(const Packet& reply) {
        channel.replies.push_back(reply);
        // Queues the reply and refreshes; Refresh returns the number of rows it applied, 0 on
        // failure.
        return page.Refresh(channel, kListMonitorId);
    }

    // A clock that stands still: no rates, so a row changes only with its record.
    ClientListPage page{ListPage::StringTableTexts(),
                        [] { return ClientRates::Clock::time_point{}; }};
    FakeChannel channel;
};

TEST_F(ClientListPageTest, ListRequestIsByteExact) {
    RefreshWith(ListReply({}));
    ASSERT_EQ(channel.sent.size(), 1u);
    Bytes body;
    // Body is the int32 1 then the monitor ID, both little-endian, and the header is addressed to
    // the monitor as well.
    Le32(body, 1);
    Le32(body, kListMonitorId);
    EXPECT_EQ(WireBytes(channel.sent[0]), ExpectedPacket(kListMonitorId, 3, 0, body));
}

TEST_F(ClientListPageTest, DisconnectRequestIsByteExactAndAnyReplyWillDo) {
    RefreshWith(ListReply({Client(12)}));
    page.SetRowSelected(0, true);
    // The reply's type is not checked: even one of type 99 makes the disconnect succeed.
    channel.replies.push_back(testing::RawReply(99, {}));
    EXPECT_TRUE(page.DisconnectSelected(&channel, kListMonitorId));
    ASSERT_EQ(channel.sent.size(), 2u);
    Bytes body;
    Le32(body, 1);
    Le32(body, kListMonitorId);
    // The disconnect body adds the selected client's ID, 12, after the same two fields as the list
    // request.
    Le32(body, 12);
    EXPECT_EQ(WireBytes(channel.sent[1]), ExpectedPacket(kListMonitorId, 30, 0, body));
}

TEST_F(ClientListPageTest, RecordVersionsAndTheCarriedType) {
    Rec first = Client(1);  // version 1 first: no type yet, so 0
    first.version = 1;
    Rec logViewer = Client(2);
    logViewer.type = ClientRecord::kLogViewer;
    Rec oldStyle = Client(3);  // version 0 after a typed record keeps that type
    oldStyle.version = 0;
    Rec timed = Client(4);
    timed.version = 1;
    timed.connectedAt = 36526.25;  // 2000-01-01 06:00 UTC
    // A record without a type field takes the last type read, 0 before any, so the version-1
    // record after the log viewer also reads as a log viewer.
    ASSERT_EQ(RefreshWith(ListReply({first, logViewer, oldStyle, timed})), 4);

    const std::vector<ClientRecord>& records = page.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].type, 0);
    EXPECT_EQ(records[1].type, ClientRecord::kLogViewer);
    EXPECT_EQ(records[2].type, ClientRecord::kLogViewer);
    EXPECT_EQ(records[3].type, ClientRecord::kLogViewer);
    EXPECT_EQ(records[2].connectedAt.year, 0);  // version 0: all sixteen bytes zero
    EXPECT_EQ(records[2].connectedAt.month, 0);
    EXPECT_EQ(records[3].connectedAt.year, 2000);
    EXPECT_EQ(records[3].connectedAt.hour, 6);
}

// The engine runs the exchange on its own thread (FetchRefresh); a direct Refresh applies at
// once. Both must give the same records.
TEST_F(ClientListPageTest, FetchedAndDirectRefreshesGiveTheSameRecords) {
    std::vector<Rec> records;
    for (std::int32_t type : {0, 1, 2, 3, 4, 9}) {
        // IDs run 74 to 78 and 83, each record with one counter at its maximum and a non-ASCII
        // user name.
        Rec r = Client(static_cast<std::uint16_t>(kListMonitorId - 3 + type));
        r.type = type;
        r.user = u"\u00e9mile";
        r.counters[type % 5] = 0xFFFFFFFFu;
        records.push_back(r);
    }
    RefreshWith(ListReply(records));

    ClientListPage fetched;
    fetched.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    channel.replies.push_back(ListReply(records));
    // The result of FetchRefresh is invoked at once here; it must report success and leave the
    // same records as the direct Refresh.
    EXPECT_TRUE(fetched.FetchRefresh(channel, kListMonitorId)());
    ASSERT_EQ(fetched.RowCount(), page.RowCount());
    EXPECT_EQ(PageIds(fetched), PageIds(page));
    EXPECT_EQ(fetched.OwnClientId(), kListMonitorId);
    for (int row = 0; row < page.RowCount(); ++row) {
        EXPECT_EQ(fetched.RowRecord(row)->user, page.RowRecord(row)->user) << "row " << row;
        EXPECT_EQ(fetched.RowRecord(row)->type, page.RowRecord(row)->type) << "row " << row;
    }
}

TEST_F(ClientListPageTest, TextsAreCutTo63BytesOnACharacterBoundary) {
    Rec r = Client(1);
    r.address = std::u16string(40, u'\u00e9');  // 80 bytes of UTF-8
    r.user = std::u16string(70, u'u');
    r.user[3] = 0xDC00;  // a lone surrogate: no 8-bit form, so the text is empty
    RefreshWith(ListReply({r}));
    ASSERT_EQ(page.Records().size(), 1u);
    // Each é takes two UTF-8 bytes, so a cut at 63 bytes would split the 32nd; the text stops
    // after 31, at 62 bytes.
    EXPECT_EQ(page.Records()[0].address.size(), 62u);
    EXPECT_EQ(page.Records()[0].user, "");
}

TEST_F(ClientListPageTest, ZeroClientsEmptyTheList) {
    RefreshWith(ListReply({Client(1), Client(2)}));
    EXPECT_EQ(RefreshWith(ListReply({})), 0);
    EXPECT_EQ(page.RowCount(), 0);
}

TEST_F(ClientListPageTest, ShortAndOddRepliesStopAtTheEndOfTheBody) {
    struct Case {
        const char* what;
        Packet reply;
        int rows;
    };
    // The wire bytes of a three-record reply, less the first 20 and the last 5, become the body of
    // a new packet, so the third record ends early.
    Packet cut = ListReply({Client(1), Client(2), Client(3)});
    Packet cutCopy(0, 4);
    {
        Bytes all = WireBytes(cut);
        cutCopy.Write(all.data() + 20, static_cast<std::uint32_t>(all.size() - 20 - 5));
    }
    Bytes headOnly;
    Le32(headOnly, 0);
    // Records are kept up to the smaller of the count and what the body holds; a body too short
    // even for the count gives no rows.
    Case cases[] = {
        {"count larger than the records", ListReply({Client(1), Client(2)}, 1000), 2},
        {"huge count, no records", ListReply({}, 0xFFFFFFFFu), 0},
        {"last record cut short", cutCopy, 2},
        {"body ends before the count", testing::RawReply(4, headOnly), 0},
        {"empty body", testing::RawReply(4, {}), 0},
        {"count smaller than the records", ListReply({Client(1), Client(2)}, 1), 1},
    };
    for (Case& c : cases) {
        EXPECT_EQ(RefreshWith(c.reply), c.rows) << c.what;
        EXPECT_EQ(page.RowCount(), c.rows) << c.what;
    }
}

TEST_F(ClientListPageTest, FailedExchangesEmptyTheList) {
    RefreshWith(ListReply({Client(1)}));

    // Same records under another subType: the reply is rejected and the list emptied, but the
    // channel is not closed.
    channel.replies.push_back(ListReply({Client(1)}));
    channel.replies.front()->SetTypes(0, 11);  // another subType
    EXPECT_EQ(page.Refresh(channel, kListMonitorId), 0);
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(channel.closes, 0);

    RefreshWith(ListReply({Client(1)}));
    channel.replies.push_back(std::nullopt);  // the receive fails
    EXPECT_EQ(page.Refresh(channel, kListMonitorId), 0);
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(channel.closes, 0);

    RefreshWith(ListReply({Client(1)}));
    // A failed send, unlike a wrong or missing reply, also closes the channel once.
    channel.failSend = true;
    EXPECT_EQ(page.Refresh(channel, kListMonitorId), 0);
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(channel.closes, 1);  // the next refresh cycle reconnects
}

TEST_F(ClientListPageTest, WithoutConnectionTheRowsStay) {
    RefreshWith(ListReply({Client(1), Client(2)}));
    // Without a connection nothing is sent, since sent still holds only the first list request,
    // and the rows stay even though Refresh returns 0.
    channel.connected = false;
    EXPECT_EQ(page.Refresh(channel, kListMonitorId), 0);
    EXPECT_EQ(page.RowCount(), 2);
    EXPECT_EQ(channel.sent.size(), 1u);
}

// A refresh applies by client id: rows of clients that stay keep their place (and with it the
// selection and the reader's place), the new ones come at the end, and each change is reported
// as what it is - never as a reset.
TEST_F(ClientListPageTest, ARefreshAppliesByClientId) {
    RefreshWith(ListReply({Client(5), Client(9), Client(3)}));
    ASSERT_EQ(PageIds(page), (std::vector<std::uint32_t>{5, 9, 3}));
    page.SetRowSelected(1, true);

    RecordingObserver observer;
    page.SetObserver(&observer);
    // Client 9 comes last in the new reply, with a changed counter.
    Rec moved = Client(9);
    moved.counters[0] = 1000;
    // Old rows 5, 9, 3: client 3 is removed at row 2 first, then client 5 at row 0, so each
    // reported index was still valid when reported. Client 9, now on row 0, is reported changed,
    // and 1, 2 and 20 are inserted at rows 1 to 3.
    RefreshWith(ListReply({Client(1), Client(2), Client(20), moved}));
    EXPECT_EQ(PageIds(page), (std::vector<std::uint32_t>{9, 1, 2, 20}));
    ASSERT_TRUE(page.SelectedRow().has_value());
    EXPECT_EQ(page.SelectedCount(), 1);
    EXPECT_EQ(page.RowRecord(*page.SelectedRow())->id, 9u);
    EXPECT_EQ(page.RowRecord(0)->packetsRead, 1000u);
    EXPECT_EQ(page.RowOfClient(20), 3);
    EXPECT_FALSE(page.RowOfClient(5));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"removed 2 1", "removed 0 1",
                                                         "changed 0 1", "inserted 1 3"}));

    // Nothing moved: nothing reported.
    observer.events.clear();
    RefreshWith(ListReply({moved, Client(1), Client(2), Client(20)}));
    EXPECT_EQ(PageIds(page), (std::vector<std::uint32_t>{9, 1, 2, 20}));
    EXPECT_TRUE(observer.events.empty());

    // A client listed twice counts once, as its first record.
    Rec again = Client(1);
    again.counters[4] = 77;
    // The second record for client 1 sets counters[4] to 77, yet locks keeps the 5 from its first
    // record.
    RefreshWith(ListReply({moved, Client(1), again, Client(2), Client(20)}));
    EXPECT_EQ(page.RowCount(), 4);
    EXPECT_EQ(page.RowRecord(1)->locks, 5u);

    // The selected client, 9, is dropped, so no row is selected.
    RefreshWith(ListReply({Client(1), Client(2)}));
    EXPECT_FALSE(page.SelectedRow().has_value());
    page.SetObserver(nullptr);
}

TEST_F(ClientListPageTest, SortsByEveryColumn) {
    Rec a = Client(2);
    a.address = u"b-host";
    a.user = u"Zed";
    a.counters[0] = 7;
    a.counters[4] = 0x80000000u;  // unsigned: above every smaller counter
    a.connectedAt = 40000.0;
    Rec b = Client(10);
    b.address = u"a-host";
    b.user = u"adam";
    b.type = ClientRecord::kComClient;  // sorted by its stored user text, not "COM client"
    b.counters[0] = 300;
    b.counters[4] = 5;
    b.connectedAt = 39000.0;
    Rec c = Client(1);
    c.address = u"c-host";
    c.user = u"bob";
    c.counters[0] = 8;
    c.counters[4] = 6;
    c.connectedAt = 41000.0;
    RefreshWith(ListReply({a, b, c}));

    struct Case {
        int column;
        std::vector<std::uint32_t> ids;
    };
    // Column 2 puts "Zed" before "adam" and "bob", uppercase first. Column 3 follows the connect
    // times 39000, 40000 and 41000. Column 4 follows counters[0] at 7, 8 and 300, and column 8
    // follows counters[4] at 5, 6 and 0x80000000.
    const Case cases[] = {
        {0, {1, 2, 10}}, {1, {10, 2, 1}}, {2, {2, 10, 1}},
        {3, {10, 2, 1}}, {4, {2, 1, 10}}, {8, {10, 1, 2}},
    };
    ClientListPage other;
    for (const Case& k : cases) {
        // SetSortState changes only the display order; descending must give exactly the reverse.
        page.SetSortState(k.column, true);
        EXPECT_EQ(ShownIds(page), k.ids) << "column " << k.column;
        page.SetSortState(k.column, false);
        std::vector<std::uint32_t> reversed(k.ids.rbegin(), k.ids.rend());
        EXPECT_EQ(ShownIds(page), reversed) << "column " << k.column << " descending";
        // Each list has a sort of its own.
        EXPECT_EQ(other.SortColumn(), ClientListPage::kClientColumn);
    }
    // Sorting never reorders storage: the records stay in reply order.
    EXPECT_EQ(PageIds(page), (std::vector<std::uint32_t>{2, 10, 1}));
}

TEST_F(ClientListPageTest, SortColumnOutOfRangeComparesEqual) {
    ClientRecord a;
    a.id = 1;
    ClientRecord b;
    b.id = 2;
    for (int column : {9, -1}) {
        // An unknown column compares every pair equal, in either order.
        EXPECT_EQ(ClientListPage::CompareBy(column, true, a, b), 0);
        EXPECT_EQ(ClientListPage::CompareBy(column, true, b, a), 0);
    }
    // Descending flips the result: ID 1 against ID 2 gives 1.
    EXPECT_EQ(ClientListPage::CompareBy(ClientListPage::kClientColumn, false, a, b), 1);
}

TEST_F(ClientListPageTest, HeaderClickRule) {
    Rec a = Client(1);
    a.address = u"a";
    a.counters[4] = 1;
    Rec b = Client(2);
    b.address = u"b";
    b.counters[4] = 2;
    RefreshWith(ListReply({a, b}));

    RecordingObserver observer;
    page.SetObserver(&observer);
    page.HeaderClick(8);  // another column: ascending stays
    EXPECT_EQ(page.SortColumn(), 8);
    EXPECT_TRUE(page.SortAscending());
    page.HeaderClick(8);  // the same column flips
    EXPECT_FALSE(page.SortAscending());
    EXPECT_EQ(ShownIds(page), (std::vector<std::uint32_t>{2, 1}));
    page.HeaderClick(1);  // address, still descending
    EXPECT_EQ(page.SortColumn(), 1);
    EXPECT_FALSE(page.SortAscending());
    EXPECT_EQ(ShownIds(page), (std::vector<std::uint32_t>{2, 1}));
    // The rows stay where they are; the view is told to show them in the new order.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"sort", "sort", "sort"}));
    EXPECT_EQ(PageIds(page), (std::vector<std::uint32_t>{1, 2}));
    page.SetObserver(nullptr);
}

TEST_F(ClientListPageTest, CanDisconnectOnlyAnotherSelectedClient) {
    RefreshWith(ListReply({Client(1), Client(kListMonitorId)}));
    // False with nothing selected, and false while the only selected row is the monitor's own
    // client.
    EXPECT_FALSE(page.CanDisconnect(kListMonitorId));
    page.SetRowSelected(1, true);
    EXPECT_FALSE(page.CanDisconnect(kListMonitorId));
    page.SetRowSelected(0, true);
    page.SetRowSelected(1, false);
    // True once only the other client is selected.
    EXPECT_TRUE(page.CanDisconnect(kListMonitorId));
}

TEST_F(ClientListPageTest, DisconnectFailures) {
    RefreshWith(ListReply({Client(1)}));
    // Without a channel the disconnect fails at once.
    EXPECT_FALSE(page.DisconnectSelected(nullptr, kListMonitorId));

    EXPECT_TRUE(page.DisconnectSelected(&channel, kListMonitorId));  // nothing selected
    // With nothing selected it succeeds without sending: sent still holds only the list request.
    EXPECT_EQ(channel.sent.size(), 1u);

    page.SetRowSelected(0, true);
    channel.replies.push_back(std::nullopt);
    EXPECT_FALSE(page.DisconnectSelected(&channel, kListMonitorId));  // no reply

    channel.failSend = true;
    EXPECT_FALSE(page.DisconnectSelected(&channel, kListMonitorId));

    channel.failSend = false;
    channel.connected = false;
    EXPECT_FALSE(page.DisconnectSelected(&channel, kListMonitorId));
}

TEST_F(ClientListPageTest, ClearListFreesTheRows) {
    RefreshWith(ListReply({Client(1), Client(2)}));
    page.ClearList();
    EXPECT_EQ(page.RowCount(), 0);
    // RowRecord returns nullptr for a row that no longer exists.
    EXPECT_EQ(page.RowRecord(0), nullptr);
}

}  // namespace
}  // namespace farweave
