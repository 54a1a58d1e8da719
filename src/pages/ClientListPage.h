#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// Tab 0: every client connected to the broker. Each row carries a copy of its ClientRecord.
class ClientListPage : public ListPage, public RefreshingPage {
  public:
    static constexpr std::uint16_t kDialogTemplateId = 1002;
    static constexpr int kListControlId = 1114;
    static constexpr unsigned kTabTitleId = StringId::ClientsTab;
    static constexpr unsigned kFirstHeadingId = StringId::ClientHeading;
    static constexpr int kColumns = 9;
    static constexpr int kFirstWidthSlot = 0;

    static constexpr std::uint16_t kListRequestType = protocol::kClientListRequest;
    static constexpr std::uint16_t kListReplySubType = protocol::kClientListReply;
    static constexpr std::uint16_t kDisconnectRequestType = protocol::kDisconnectRequest;

    // What one exchange with the broker brought; built off the UI thread, applied on it.
    struct ListFetch {
        bool connected = false;  // false: nothing was asked and the rows stay
        std::vector<ClientRecord> records;
        // The records' cell texts, one row each, when they were formatted where the fetch
        // ran (FormatCells); otherwise empty and formatted when applied.
        std::vector<std::vector<std::string>> cells;
    };

    // The time each refresh is applied at, for the rates; empty: the steady clock.
    using Clock = std::function<ClientRates::Clock::time_point()>;

    explicit ClientListPage(TextLoader texts = StringTableTexts(), Clock clock = {});

    std::unique_ptr<Refresh> BeginRefresh(std::int32_t clientId, bool pipelined) override;
    // What the last applied refresh returned: the number of rows, 0 without a connection.
    int AppliedCount() const { return appliedCount_; }

    void SetUpColumns(std::span<const int> columnWidths) override;
    // The attached records go with their rows.
    void ClearList() override;
    // Applies the sort rule to the process-wide sort state, then sorts.
    void HeaderClick(int column) override;

    // Rebuilds the rows from the broker; returns the number of rows.
    int Refresh(RequestChannel& channel, std::int32_t clientId);
    // The exchange half of Refresh. A failed send closes the connection.
    static ListFetch FetchClients(RequestChannel& channel, std::int32_t clientId);
    // What a query run on channel brought; connected as the channel was when it began.
    static ListFetch FetchFrom(ClientListQuery& query, RequestChannel& channel, bool connected);
    // The row half of Refresh: keeps the selected client selected (by id) and sorts.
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

    void Sort();
    bool CanDisconnect(std::int32_t clientId) const;
    std::optional<std::uint32_t> SelectedClientId() const;
    // Asks the broker to disconnect client targetId; false without a connected channel or
    // when the exchange fails.
    static bool Disconnect(RequestChannel& channel, std::int32_t clientId, std::uint32_t targetId);
    // False without a connected channel or when the exchange fails; true when nothing is
    // selected.
    bool DisconnectSelected(RequestChannel* channel, std::int32_t clientId);

    // The records of the last refresh, in the order of the reply.
    const std::vector<ClientRecord>& Records() const { return records_; }
    const ClientRecord* RowRecord(int row) const;
    // Also the rate columns.
    CellValue RawValue(int row, int column) const override;
    // The rates of a row's client; none for a client seen first in the last refresh.
    std::optional<ClientRates::Rates> RowRates(int row) const;
    const ClientRates& Rates() const { return rates_; }
    // One rate of a set by its rate column; none for another column.
    static std::optional<double> RateOf(const ClientRates::Rates& rates, int column);

    // The sort state is one per process, shared by every sort of the client list. Its column
    // is one of the page's own (the stored "Sorting"); a sort by a rate column is kept apart
    // (RateSortColumn), so the stored column keeps its meaning. Setting the state ends a
    // sort by rate.
    static void SetSortState(int column, bool ascending);
    static int SortColumn();
    static bool SortAscending();
    // The rate column sorted by, which then stands over the sort column; none to sort by
    // SortColumn again. A column that is not a rate column means none.
    static void SetRateSortColumn(std::optional<int> column);
    static std::optional<int> RateSortColumn();
    // The column the rows are sorted by: the rate column when there is one.
    static int ShownSortColumn();
    // The same column flips the direction; another column becomes the sort column.
    static void ApplyHeaderClick(int column);
    // -1, 0 or +1 by the current sort state's own column.
    static int Compare(const ClientRecord& a, const ClientRecord& b);
    static int CompareBy(int column, bool ascending, const ClientRecord& a, const ClientRecord& b);

    static Packet BuildListRequest(std::int32_t clientId);
    static Packet BuildDisconnectRequest(std::int32_t clientId, std::uint32_t targetId);
    // Reads a list reply's records; stops at the end of the body, dropping a cut record.
    static std::vector<ClientRecord> ReadListReply(Packet& reply);

    // Any thread: formats the fetched records' cells, so that the UI thread only takes them.
    void FormatCells(ListFetch& fetch, std::int32_t clientId) const;

  private:
    class PageRefresh;

    void SortByRate(int column, bool ascending);
    std::vector<std::string> CellTexts(const ClientRecord& record, std::int32_t clientId) const;
    WideString UserText(const ClientRecord& record, std::int32_t clientId) const;

    std::vector<ClientRecord> records_;
    int appliedCount_ = 0;
    Clock clock_;
    ClientRates rates_;
};

}  // namespace farweave
