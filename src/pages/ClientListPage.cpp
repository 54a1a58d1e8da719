/*
 * Implements the clients tab: it builds the list and disconnect requests, runs a ClientListQuery
 * over a RequestChannel, and merges the records it brings into the rows by client id. Refresh does
 * the exchange and the merge in one call; PageRefresh splits them, handing the query to the
 * refreshing framework and returning an applier that merges later. ApplyClients keeps records_,
 * the rowOf_ index, the rates and the ListPage rows in step: departures are removed first, then
 * changes in place are reported as runs, then arrivals are appended. Sorting is only state plus a
 * notice to the observer; the records keep the order the clients first came in.
 */
#include "pages/ClientListPage.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"

namespace farweave {

namespace {

// Three-way result built from operator< alone, so it serves strings, integers and doubles alike;
// two values neither less than the other give 0.
template <typename T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Record ids are unsigned and the caller's id is signed; the cast compares bit patterns, so -1
// matches 0xFFFFFFFF.
bool SameClient(std::uint32_t id, std::int32_t clientId) {
    return id == static_cast<std::uint32_t>(clientId);
}

// Compares every field, dayOfWeek included, so two times that differ only there still count as
// different.
bool SameTimeFields(const TimeFields& a, const TimeFields& b) {
    return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.milliseconds == b.milliseconds;
}

// A difference in any of these fields makes ApplyClients replace the stored record and report its
// row as changed.
bool SameRecord(const ClientRecord& a, const ClientRecord& b) {
    return a.id == b.id && a.type == b.type && a.packetsRead == b.packetsRead &&
           a.packetsWritten == b.packetsWritten && a.bytesRead == b.bytesRead &&
           a.bytesWritten == b.bytesWritten && a.locks == b.locks &&
           SameTimeFields(a.connectedAt, b.connectedAt) && a.address == b.address &&
           a.user == b.user;
}

// Two missing rate sets are equal, and one missing against one present differ, so a client that
// gets its first rate is reported as changed.
bool SameRates(const std::optional<ClientRates::Rates>& a,
               const std::optional<ClientRates::Rates>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->bytesReadPerSecond == b->bytesReadPerSecond &&
           a->bytesWrittenPerSecond == b->bytesWrittenPerSecond &&
           a->packetsReadPerSecond == b->packetsReadPerSecond &&
           a->packetsWrittenPerSecond == b->packetsWrittenPerSecond;
}

}  // namespace

// An empty Clock is replaced by ClientRates::Clock::now, so ApplyClients can always call clock_.
ClientListPage::ClientListPage(TextLoader texts, Clock clock)
    : ListPage(false, std::move(texts)),
      clock_(clock ? std::move(clock) : Clock(ClientRates::Clock::now)) {}

void ClientListPage::SetUpColumns(std::span<const int> columnWidths) {
    SetUpColumnsFrom(kColumnTable, kFirstWidthSlot, columnWidths);
}

// The id index is cleared with the records, so RowRecord and RowOfClient find nothing afterwards.
void ClientListPage::ClearList() {
    records_.clear();
    rowOf_.clear();
    RemoveAllRows();
}

// The sort state is updated before the notice, so the observer already sees the new column and
// direction.
void ClientListPage::HeaderClick(int column) {
    ApplyHeaderClick(column);
    Sort();
}

// The records are never reordered here; the observer orders the rows, using CompareRows.
void ClientListPage::Sort() {
    NotifySortChanged();
}

Packet ClientListPage::BuildListRequest(std::int32_t clientId) {
    return ClientListQuery::BuildRequest(clientId);
}

// The body is the int32 1, the caller's client id, then the target id reinterpreted as a signed
// int32.
Packet ClientListPage::BuildDisconnectRequest(std::int32_t clientId, std::uint32_t targetId) {
    Packet request(kDisconnectRequestType, 0);
    request.SetClientId(clientId);
    WriteInt32(request, 1);
    WriteInt32(request, clientId);
    WriteInt32(request, static_cast<std::int32_t>(targetId));
    return request;
}

std::vector<ClientRecord> ClientListPage::ReadListReply(Packet& reply) {
    return ClientListQuery::ReadReply(reply);
}

// Without a connection nothing is taken from the query and the fetch has no records. A query with
// requests still unsent closes the channel, but the records that did arrive are still returned.
ClientListPage::ListFetch ClientListPage::FetchFrom(ClientListQuery& query, RequestChannel& channel,
                                                    bool connected) {
    ListFetch fetch;
    fetch.connected = connected;
    if (!connected) {
        return fetch;
    }
    if (query.Unsent()) {
        channel.Close();  // the next refresh cycle reconnects
    }
    fetch.records = query.TakeRecords();
    return fetch;
}

// The connection is sampled before the run, so a connection lost during it still counts as
// connected and any partial records are applied.
ClientListPage::ListFetch ClientListPage::FetchClients(RequestChannel& channel,
                                                       std::int32_t clientId) {
    ClientListQuery query(clientId);
    const bool connected = channel.IsConnected();
    if (connected) {
        RefreshQuery* queries[] = {&query};
        channel.RunQueries(queries);
    }
    return FetchFrom(query, channel, connected);
}

// Returns the new row count, or 0 without touching any row when the fetch was not connected.
int ClientListPage::ApplyClients(const ListFetch& fetch, std::int32_t clientId) {
    if (!fetch.connected) {
        return 0;
    }
    // The first record of an id counts, as it does for the rates.
    std::unordered_map<std::uint32_t, std::size_t> incoming;
    incoming.reserve(fetch.records.size());
    for (std::size_t i = 0; i < fetch.records.size(); ++i) {
        // emplace keeps the first index of an id; a later duplicate in the same reply is ignored
        // here and again in the arrivals loop, which checks that the stored index equals i.
        incoming.emplace(fetch.records[i].id, i);
    }
    // What each client showed before, to tell a row whose rates alone moved.
    std::vector<std::optional<ClientRates::Rates>> before;
    // Taken before rates_.Update and indexed by row, so it is trimmed by the same removals below
    // to stay aligned with the rows.
    before.reserve(records_.size());
    for (const ClientRecord& record : records_) {
        before.push_back(rates_.For(record.id));
    }
    rates_.Update(fetch.records, clock_());
    // When the own id changed, every kept row is reported as changed.
    const bool ownChanged = ownClientId_ != clientId;
    ownClientId_ = clientId;

    // Departures first, from the end, so that the rows before them keep their numbers.
    int row = RowCount();
    while (row > 0) {
        int last = row - 1;
        if (incoming.count(records_[static_cast<std::size_t>(last)].id) != 0) {
            --row;
            continue;
        }
        // Reaches back over a whole run of departed rows so one RemoveRows call removes it. For
        // example, with rows 3 to 5 gone and row 2 kept: last is 5, first is 3, RemoveRows(3, 3)
        // runs, and the scan resumes from row 2.
        int first = last;
        while (first > 0 && incoming.count(records_[static_cast<std::size_t>(first - 1)].id) == 0) {
            --first;
        }
        before.erase(before.begin() + first, before.begin() + last + 1);
        RemoveRows(first, last - first + 1);
        row = first;
    }
    // Rebuilds the id-to-row index, since the removals shifted the positions of the records after
    // them.
    IndexRecords();

    // Changes in place, reported as runs of rows.
    int runFirst = -1;
    // Runs one past the last row, so a run reaching the end is flushed when r equals RowCount().
    // For example, with rows 1 and 2 of 3 changed, the run starts at 1 and r = 3 reports
    // RowsChangedInPlace(1, 2).
    for (int r = 0; r <= RowCount(); ++r) {
        bool changed = false;
        if (r < RowCount()) {
            ClientRecord& record = records_[static_cast<std::size_t>(r)];
            // Every kept row's id is in incoming after the departures are removed, so at() finds
            // it.
            const ClientRecord& fresh = fetch.records[incoming.at(record.id)];
            changed = ownChanged ||
                      !SameRates(before[static_cast<std::size_t>(r)], rates_.For(record.id));
            if (!SameRecord(record, fresh)) {
                record = fresh;
                changed = true;
            }
        }
        if (changed && runFirst < 0) {
            runFirst = r;
        } else if (!changed && runFirst >= 0) {
            RowsChangedInPlace(runFirst, r - runFirst);
            runFirst = -1;
        }
    }

    // Arrivals at the end, in the order of the reply.
    const std::size_t known = records_.size();
    for (std::size_t i = 0; i < fetch.records.size(); ++i) {
        const ClientRecord& record = fetch.records[i];
        if (incoming.at(record.id) == i && rowOf_.count(record.id) == 0) {
            rowOf_.emplace(record.id, records_.size());
            records_.push_back(record);
        }
    }
    if (records_.size() > known) {
        // Inserted as one block of default Row values; the cells come from records_ through
        // RawValue.
        InsertRows(static_cast<int>(known), std::vector<Row>(records_.size() - known));
    }
    return RowCount();
}

// Erases the records of rows first to first + count - 1, so records_ stays one record per row;
// rowOf_ is left as it was.
void ClientListPage::EraseRowData(int first, int count) {
    records_.erase(records_.begin() + first, records_.begin() + first + count);
}

void ClientListPage::IndexRecords() {
    rowOf_.clear();
    rowOf_.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        rowOf_.emplace(records_[i].id, i);
    }
}

std::optional<int> ClientListPage::RowOfClient(std::uint32_t id) const {
    auto found = rowOf_.find(id);
    return found != rowOf_.end() ? std::optional<int>(static_cast<int>(found->second))
                                 : std::nullopt;
}

int ClientListPage::Refresh(RequestChannel& channel, std::int32_t clientId) {
    return ApplyClients(FetchClients(channel, clientId), clientId);
}

// The page's own columns return the record's value; any other column falls through to the rates,
// giving an empty CellValue when the client has no rates or the column is not a rate column.
ListPage::CellValue ClientListPage::RawValue(int row, int column) const {
    const ClientRecord* record = RowRecord(row);
    if (record == nullptr) {
        return {};
    }
    switch (column) {
        case kClientColumn:
            return std::int64_t{record->id};
        case kAddressColumn:
            return record->address;
        case kUserColumn:
            return record->user;
        case kConnectedColumn:
            return DateTime::FromFields(record->connectedAt);
        case kPacketsReadColumn:
            return std::int64_t{record->packetsRead};
        case kPacketsWrittenColumn:
            return std::int64_t{record->packetsWritten};
        case kBytesReadColumn:
            return std::int64_t{record->bytesRead};
        case kBytesWrittenColumn:
            return std::int64_t{record->bytesWritten};
        case kLocksColumn:
            return std::int64_t{record->locks};
        default:
            break;
    }
    if (std::optional<ClientRates::Rates> rates = rates_.For(record->id)) {
        if (std::optional<double> rate = RateOf(*rates, column)) {
            return *rate;
        }
    }
    return {};
}

std::optional<ClientRates::Rates> ClientListPage::RowRates(int row) const {
    const ClientRecord* record = RowRecord(row);
    return record != nullptr ? rates_.For(record->id) : std::nullopt;
}

std::optional<double> ClientListPage::RateOf(const ClientRates::Rates& rates, int column) {
    switch (column) {
        case kBytesReadRateColumn:
            return rates.bytesReadPerSecond;
        case kBytesWrittenRateColumn:
            return rates.bytesWrittenPerSecond;
        case kPacketsReadRateColumn:
            return rates.packetsReadPerSecond;
        case kPacketsWrittenRateColumn:
            return rates.packetsWrittenPerSecond;
        default:
            return std::nullopt;
    }
}

const ClientRecord* ClientListPage::RowRecord(int row) const {
    return row >= 0 && row < static_cast<int>(records_.size())
               ? &records_[static_cast<std::size_t>(row)]
               : nullptr;
}

// A missing record, missing rates or a non-rate column gives -1.0, below any non-negative rate, so
// such rows sort lowest.
double ClientListPage::RateKey(int row, int column) const {
    const ClientRecord* record = RowRecord(row);
    std::optional<ClientRates::Rates> rates =
        record != nullptr ? rates_.For(record->id) : std::nullopt;
    return rates ? RateOf(*rates, column).value_or(-1.0) : -1.0;
}

// Rate columns compare by RateKey and the others by CompareBy, ascending; a row number out of
// range compares equal.
int ClientListPage::CompareRows(int rowA, int rowB, int column) const {
    if (IsRateColumn(column)) {
        return Order(RateKey(rowA, column), RateKey(rowB, column));
    }
    const ClientRecord* a = RowRecord(rowA);
    const ClientRecord* b = RowRecord(rowB);
    return a != nullptr && b != nullptr ? CompareBy(column, true, *a, *b) : 0;
}

// False with nothing selected and for the monitor's own client, so the monitor is not offered a
// disconnect of itself.
bool ClientListPage::CanDisconnect(std::int32_t clientId) const {
    std::optional<int> selected = SelectedRow();
    if (!selected) {
        return false;
    }
    const ClientRecord* record = RowRecord(*selected);
    return record != nullptr && !SameClient(record->id, clientId);
}

std::optional<std::uint32_t> ClientListPage::SelectedClientId() const {
    std::optional<int> selected = SelectedRow();
    const ClientRecord* record = selected ? RowRecord(*selected) : nullptr;
    return record != nullptr ? std::optional<std::uint32_t>(record->id) : std::nullopt;
}

// The reply is received but not read; true means only that some packet came back.
bool ClientListPage::Disconnect(RequestChannel& channel, std::int32_t clientId,
                                std::uint32_t targetId) {
    if (!channel.IsConnected()) {
        return false;
    }
    Packet request = BuildDisconnectRequest(clientId, targetId);
    if (!channel.SendPacket(request)) {
        return false;
    }
    Packet reply;
    return channel.ReceivePacket(reply);
}

// With nothing selected it returns true without sending anything.
bool ClientListPage::DisconnectSelected(RequestChannel* channel, std::int32_t clientId) {
    if (channel == nullptr || !channel->IsConnected()) {
        return false;
    }
    std::optional<std::uint32_t> target = SelectedClientId();
    return !target || Disconnect(*channel, clientId, *target);
}

void ClientListPage::SetSortState(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    rateSortColumn_.reset();
}

// A column that is not a rate column, or none, clears the rate sort.
void ClientListPage::SetRateSortColumn(std::optional<int> column) {
    rateSortColumn_ = column && IsRateColumn(*column) ? column : std::nullopt;
}

// A rate sort wins; a stored column outside 0 to kColumns - 1 shows as -1.
int ClientListPage::ShownSortColumn() const {
    if (rateSortColumn_) {
        return *rateSortColumn_;
    }
    return sortColumn_ >= 0 && sortColumn_ < kColumns ? sortColumn_ : -1;
}

// A rate column becomes the rate sort and leaves sortColumn_ and the direction as they were;
// another own column clears the rate sort and keeps the direction. For example, shown column 2
// ascending: a click on 2 gives descending, then a click on 10 sorts by that rate, still
// descending.
void ClientListPage::ApplyHeaderClick(int column) {
    if (column == ShownSortColumn()) {
        sortAscending_ = !sortAscending_;
    } else if (IsRateColumn(column)) {
        rateSortColumn_ = column;
    } else {
        rateSortColumn_.reset();
        sortColumn_ = column;
    }
}

// Connected times compare through DateTime values built from their fields. An unknown column gives
// 0, and descending negates the result.
int ClientListPage::CompareBy(int column, bool ascending, const ClientRecord& a,
                              const ClientRecord& b) {
    int result = 0;
    switch (column) {
        case kClientColumn:
            result = Order(a.id, b.id);
            break;
        case kAddressColumn:
            result = Order(a.address, b.address);
            break;
        case kUserColumn:
            result = Order(a.user, b.user);
            break;
        case kConnectedColumn: {
            DateTime ta = DateTime::FromFields(a.connectedAt);
            DateTime tb = DateTime::FromFields(b.connectedAt);
            result = ta.IsEqual(tb) ? 0 : (ta.IsGreater(tb) ? 1 : -1);
            break;
        }
        case kPacketsReadColumn:
            result = Order(a.packetsRead, b.packetsRead);
            break;
        case kPacketsWrittenColumn:
            result = Order(a.packetsWritten, b.packetsWritten);
            break;
        case kBytesReadColumn:
            result = Order(a.bytesRead, b.bytesRead);
            break;
        case kBytesWrittenColumn:
            result = Order(a.bytesWritten, b.bytesWritten);
            break;
        case kLocksColumn:
            result = Order(a.locks, b.locks);
            break;
        default:
            break;
    }
    return ascending ? result : -result;
}

// Finish collects the fetch and returns an applier that holds the page by reference and the fetch
// by value, so the page must outlive the applier. Running it stores the row count in appliedCount_
// and returns whether the fetch was connected.
class ClientListPage::PageRefresh : public RefreshingPage::Refresh {
  public:
    PageRefresh(ClientListPage& page, std::int32_t clientId)
        : page_(page), clientId_(clientId), query_(clientId) {}

    RefreshQuery& Query() override { return query_; }
    Applier Finish(RequestChannel& channel, bool connected) override {
        ListFetch fetch = FetchFrom(query_, channel, connected);
        return [&page = page_, clientId = clientId_, fetch = std::move(fetch)] {
            page.appliedCount_ = page.ApplyClients(fetch, clientId);
            return fetch.connected;
        };
    }

  private:
    ClientListPage& page_;
    std::int32_t clientId_;
    ClientListQuery query_;
};

// The pipelined flag is ignored; the same single query serves both channel kinds.
std::unique_ptr<RefreshingPage::Refresh> ClientListPage::BeginRefresh(std::int32_t clientId,
                                                                      bool /*pipelined*/) {
    return std::make_unique<PageRefresh>(*this, clientId);
}

}  // namespace farweave
