#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/StringId.h"
#include "pages/ClientListQuery.h"
#include "pages/ClientRates.h"
#include "pages/ClientRecord.h"
#include "pages/ListPage.h"
#include "pages/RefreshingPage.h"
#include "pages/RequestChannel.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"

namespace farweave {

// Tab 0: every client connected to the broker, one record per client id in the order the
// clients first came. A refresh applies by id: a client whose counters moved is changed in
// place, a new one is appended, one that left is removed, each reported to the observer, so
// a view keeps its selection, its scroll position and its sort. The page holds no texts and
// keeps no order of its own: its sort state says how the rows are to be shown.
class ClientListPage : public ListPage, public RefreshingPage {
  public:
    static constexpr unsigned kTabTitleId = StringId::ClientsTab;
    static constexpr int kColumns = 9;
    // In the order of the Column enum.
    static constexpr std::array<ColumnSpec, kColumns> kColumnTable = {{
        {StringId::ClientHeading, Alignment::Left},
        {StringId::AddressHeading, Alignment::Left},
        {StringId::UserHeading, Alignment::Left},
        {StringId::ConnectedAtHeading, Alignment::Right},
        {StringId::PacketsReadHeading, Alignment::Right},
        {StringId::PacketsWrittenHeading, Alignment::Right},
        {StringId::BytesReadHeading, Alignment::Right},
        {StringId::BytesWrittenHeading, Alignment::Right},
        {StringId::LocksHeading, Alignment::Right},
    }};
    static constexpr int kFirstWidthSlot = 0;

    static constexpr std::uint16_t kListRequestType = protocol::kClientListRequest;
    static constexpr std::uint16_t kListReplySubType = protocol::kClientListReply;
    static constexpr std::uint16_t kDisconnectRequestType = protocol::kDisconnectRequest;

    // What one exchange with the broker brought; built off the UI thread, applied on it.
    struct ListFetch {
        bool connected = false;  // false: nothing was asked and the rows stay
        std::vector<ClientRecord> records;
    };

    // The time each refresh is applied at, for the rates; empty: the steady clock.
    using Clock = std::function<ClientRates::Clock::time_point()>;

    explicit ClientListPage(TextLoader texts = StringTableTexts(), Clock clock = {});

    std::unique_ptr<Refresh> BeginRefresh(std::int32_t clientId, bool pipelined) override;
    // What the last applied refresh returned: the number of rows, 0 without a connection.
    int AppliedCount() const { return appliedCount_; }

    void SetUpColumns(std::span<const int> columnWidths) override;
    // The records go with their rows.
    void ClearList() override;
    // Applies the sort rule to the sort state and tells the observer.
    void HeaderClick(int column) override;

    // Rebuilds the rows from the broker; returns the number of rows.
    int Refresh(RequestChannel& channel, std::int32_t clientId);
    // The exchange half of Refresh. A failed send closes the connection.
    static ListFetch FetchClients(RequestChannel& channel, std::int32_t clientId);
    // What a query run on channel brought; connected as the channel was when it began.
    static ListFetch FetchFrom(ClientListQuery& query, RequestChannel& channel, bool connected);
    // The row half of Refresh, by client id. A client listed twice in one reply counts once.
    int ApplyClients(const ListFetch& fetch, std::int32_t clientId);

    enum Column : int {
        kClientColumn = 0,
        kAddressColumn,
        kUserColumn,
        kConnectedColumn,
        kPacketsReadColumn,
        kPacketsWrittenColumn,
        kBytesReadColumn,
        kBytesWrittenColumn,
        kLocksColumn,
    };

    // Columns a view may add after the page's own: the rates from the last two refreshes,
    // raw values (double per second, none without a rate) that sort like the others.
    enum RateColumn : int {
        kBytesReadRateColumn = kColumns,
        kBytesWrittenRateColumn,
        kPacketsReadRateColumn,
        kPacketsWrittenRateColumn,
    };
    static constexpr int kRateColumns = 4;
    static bool IsRateColumn(int column) {
        return column >= kBytesReadRateColumn && column < kBytesReadRateColumn + kRateColumns;
    }

    // Tells the observer that the rows are to be shown in another order.
    void Sort();
    bool CanDisconnect(std::int32_t clientId) const;
    std::optional<std::uint32_t> SelectedClientId() const;
    // Asks the broker to disconnect client targetId; false without a connected channel or
    // when the exchange fails.
    static bool Disconnect(RequestChannel& channel, std::int32_t clientId, std::uint32_t targetId);
    // False without a connected channel or when the exchange fails; true when nothing is
    // selected.
    bool DisconnectSelected(RequestChannel* channel, std::int32_t clientId);

    // The records, one a row, in the order the clients first came.
    const std::vector<ClientRecord>& Records() const { return records_; }
    const ClientRecord* RowRecord(int row) const;
    std::optional<int> RowOfClient(std::uint32_t id) const;
    // The monitor's own connection at the last applied refresh.
    std::int32_t OwnClientId() const { return ownClientId_; }
    // Also the rate columns.
    CellValue RawValue(int row, int column) const override;
    // The rates of a row's client; none for a client seen first in the last refresh.
    std::optional<ClientRates::Rates> RowRates(int row) const;
    const ClientRates& Rates() const { return rates_; }
    // One rate of a set by its rate column; none for another column.
    static std::optional<double> RateOf(const ClientRates::Rates& rates, int column);

    // The sort state. Its column is one of the page's own (the stored "Sorting"); a sort by a
    // rate column is kept apart (RateSortColumn), so the stored column keeps its meaning.
    // Setting the state ends a sort by rate.
    void SetSortState(int column, bool ascending);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    // The rate column sorted by, which then stands over the sort column; none to sort by
    // SortColumn again. A column that is not a rate column means none.
    void SetRateSortColumn(std::optional<int> column);
    std::optional<int> RateSortColumn() const { return rateSortColumn_; }
    // The column the rows are shown sorted by: the rate column when there is one; -1 (no
    // order) for a stored column the page does not have.
    int ShownSortColumn() const;
    // The same column flips the direction; another column becomes the sort column.
    void ApplyHeaderClick(int column);
    // -1, 0 or +1: two rows by a column (a rate column too), ascending. A client without a
    // rate sorts as the lowest, so the top talkers lead a descending sort.
    int CompareRows(int rowA, int rowB, int column) const;
    // -1, 0 or +1 by one of the page's own columns.
    static int CompareBy(int column, bool ascending, const ClientRecord& a, const ClientRecord& b);

    static Packet BuildListRequest(std::int32_t clientId);
    static Packet BuildDisconnectRequest(std::int32_t clientId, std::uint32_t targetId);
    // Reads a list reply's records; stops at the end of the body, dropping a cut record.
    static std::vector<ClientRecord> ReadListReply(Packet& reply);

  protected:
    void EraseRowData(int first, int count) override;

  private:
    class PageRefresh;

    double RateKey(int row, int column) const;
    void IndexRecords();

    std::vector<ClientRecord> records_;
    std::unordered_map<std::uint32_t, std::size_t> rowOf_;
    std::int32_t ownClientId_ = 0;
    int sortColumn_ = kClientColumn;
    bool sortAscending_ = true;
    std::optional<int> rateSortColumn_;
    int appliedCount_ = 0;
    Clock clock_;
    ClientRates rates_;
};

}  // namespace farweave
