#include "pages/ClientListPage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "pages/ReplyReader.h"
#include "transport/FieldCodecs.h"

namespace farweave {

namespace {

constexpr unsigned kServerMonitorText = StringId::ServerMonitor;
constexpr unsigned kThisServerMonitorText = StringId::ThisServerMonitor;
constexpr unsigned kLogViewerText = StringId::LogViewer;
constexpr unsigned kMessageTypeImporterText = StringId::MessageTypeImporter;
constexpr unsigned kComClientText = StringId::ComClient;

std::atomic<int> sortColumn{0};
std::atomic<bool> sortAscending{true};
constexpr int kNoRateSort = -1;
std::atomic<int> rateSortColumn{kNoRateSort};

template <typename T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The counters are unsigned on the wire: a client past 2 GiB read is not a negative count.
std::string Decimal(std::uint32_t value) {
    return std::to_string(value);
}

bool SameClient(std::uint32_t id, std::int32_t clientId) {
    return id == static_cast<std::uint32_t>(clientId);
}

}  // namespace

ClientListPage::ClientListPage(TextLoader texts, Clock clock)
    : ListPage(kDialogTemplateId, kListControlId, false, std::move(texts)),
      clock_(clock ? std::move(clock) : Clock(ClientRates::Clock::now)) {}

void ClientListPage::SetUpColumns(std::span<const int> columnWidths) {
    using A = Alignment;
    static constexpr std::array<A, kColumns> alignments = {
        A::Left, A::Left, A::Left, A::Right, A::Right, A::Right, A::Right, A::Right, A::Right};
    SetUpColumnsFrom(kFirstHeadingId, alignments, kFirstWidthSlot, columnWidths);
}

void ClientListPage::ClearList() {
    // Each row owns its record copy, so removing the rows frees them.
    RemoveAllRows();
}

void ClientListPage::HeaderClick(int column) {
    ApplyHeaderClick(column);
    Sort();
}

Packet ClientListPage::BuildListRequest(std::int32_t clientId) {
    return ClientListQuery::BuildRequest(clientId);
}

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

int ClientListPage::ApplyClients(const ListFetch& fetch, std::int32_t clientId) {
    if (!fetch.connected) {
        return 0;
    }
    records_ = fetch.records;
    rates_.Update(records_, clock_());

    SetRedraw(false);
    std::optional<std::uint32_t> notedId;
    if (std::optional<int> selected = SelectedRow()) {
        if (const ClientRecord* record = RowRecord(*selected)) {
            notedId = record->id;
        }
    }
    ClearList();

    const bool formatted = fetch.cells.size() == records_.size();
    std::optional<int> remembered;
    std::vector<Row> rows;
    rows.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const ClientRecord& record = records_[i];
        Row row;
        row.cells = formatted ? fetch.cells[i] : CellTexts(record, clientId);
        row.data = record;
        if (notedId && record.id == *notedId) {
            remembered = static_cast<int>(i);
        }
        rows.push_back(std::move(row));
    }
    const int k = static_cast<int>(rows.size());
    InsertRows(0, std::move(rows));
    if (remembered) {
        MarkSelectedAndFocused(*remembered);
    }
    // Sorted before redrawing is on again: the view sees one reset per refresh, not two.
    Sort();
    SetRedraw(true);
    if (remembered) {
        if (std::optional<int> selected = SelectedRow()) {
            ShowRow(*selected);
        }
    }
    return k;
}

int ClientListPage::Refresh(RequestChannel& channel, std::int32_t clientId) {
    return ApplyClients(FetchClients(channel, clientId), clientId);
}

WideString ClientListPage::UserText(const ClientRecord& record, std::int32_t clientId) const {
    switch (record.type) {
        case ClientRecord::kServerMonitor:
            return LoadText(SameClient(record.id, clientId) ? kThisServerMonitorText
                                                            : kServerMonitorText);
        case ClientRecord::kLogViewer:
            return LoadText(kLogViewerText);
        case ClientRecord::kMessageTypeImporter:
            return LoadText(kMessageTypeImporterText);
        case ClientRecord::kComClient:
            return LoadText(kComClientText);
        default:
            // Users, and kinds this monitor has no name for, show the user text.
            return WideString::FromUtf8(record.user);
    }
}

std::vector<std::string> ClientListPage::CellTexts(const ClientRecord& record,
                                                   std::int32_t clientId) const {
    return {Decimal(record.id),
            WideString::FromUtf8(record.address).ToNarrow(),
            UserText(record, clientId).ToNarrow(),
            DateTime::FromFields(record.connectedAt).FormatDateTime(true).ToNarrow(),
            Decimal(record.packetsRead),
            Decimal(record.packetsWritten),
            Decimal(record.bytesRead),
            Decimal(record.bytesWritten),
            Decimal(record.locks)};
}

void ClientListPage::FormatCells(ListFetch& fetch, std::int32_t clientId) const {
    fetch.cells.clear();
    fetch.cells.reserve(fetch.records.size());
    for (const ClientRecord& record : fetch.records) {
        fetch.cells.push_back(CellTexts(record, clientId));
    }
}

ListPage::CellValue ClientListPage::RawValue(int row, int column) const {
    const ClientRecord* record = RowRecord(row);
    if (record == nullptr) {
        return ListPage::RawValue(row, column);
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
    const std::any* data = RowData(row);
    return data != nullptr ? std::any_cast<ClientRecord>(data) : nullptr;
}

void ClientListPage::Sort() {
    // One state for the whole sort, so that the order stays consistent while it runs.
    int column = sortColumn;
    bool ascending = sortAscending;
    if (int rateColumn = rateSortColumn; IsRateColumn(rateColumn)) {
        SortByRate(rateColumn, ascending);
        return;
    }
    SortRows([column, ascending](const Row& a, const Row& b) {
        const ClientRecord* ra = std::any_cast<ClientRecord>(&a.data);
        const ClientRecord* rb = std::any_cast<ClientRecord>(&b.data);
        if (ra == nullptr || rb == nullptr) {
            return false;
        }
        return CompareBy(column, ascending, *ra, *rb) < 0;
    });
}

void ClientListPage::SortByRate(int column, bool ascending) {
    // A client without a rate sorts as the lowest, so the top talkers lead a descending sort.
    auto key = [this, column](const Row& row) {
        const ClientRecord* record = std::any_cast<ClientRecord>(&row.data);
        std::optional<ClientRates::Rates> rates =
            record != nullptr ? rates_.For(record->id) : std::nullopt;
        return rates ? RateOf(*rates, column).value_or(-1.0) : -1.0;
    };
    SortRows([&key, ascending](const Row& a, const Row& b) {
        double ka = key(a);
        double kb = key(b);
        return ascending ? ka < kb : kb < ka;
    });
}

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

bool ClientListPage::DisconnectSelected(RequestChannel* channel, std::int32_t clientId) {
    if (channel == nullptr || !channel->IsConnected()) {
        return false;
    }
    std::optional<std::uint32_t> target = SelectedClientId();
    return !target || Disconnect(*channel, clientId, *target);
}

void ClientListPage::SetSortState(int column, bool ascending) {
    sortColumn = column;
    sortAscending = ascending;
    rateSortColumn = kNoRateSort;
}

void ClientListPage::SetRateSortColumn(std::optional<int> column) {
    rateSortColumn = column && IsRateColumn(*column) ? *column : kNoRateSort;
}

std::optional<int> ClientListPage::RateSortColumn() {
    int column = rateSortColumn;
    return IsRateColumn(column) ? std::optional<int>(column) : std::nullopt;
}

int ClientListPage::ShownSortColumn() {
    return RateSortColumn().value_or(sortColumn);
}

int ClientListPage::SortColumn() {
    return sortColumn;
}

bool ClientListPage::SortAscending() {
    return sortAscending;
}

void ClientListPage::ApplyHeaderClick(int column) {
    if (column == ShownSortColumn()) {
        sortAscending = !sortAscending;
    } else if (IsRateColumn(column)) {
        rateSortColumn = column;
    } else {
        rateSortColumn = kNoRateSort;
        sortColumn = column;
    }
}

int ClientListPage::Compare(const ClientRecord& a, const ClientRecord& b) {
    return CompareBy(sortColumn, sortAscending, a, b);
}

int ClientListPage::CompareBy(int column, bool ascending, const ClientRecord& a,
                              const ClientRecord& b) {
    int result = 0;
    switch (column) {
        case 0:
            result = Order(a.id, b.id);
            break;
        case 1:
            result = Order(a.address, b.address);
            break;
        case 2:
            result = Order(a.user, b.user);
            break;
        case 3: {
            DateTime ta = DateTime::FromFields(a.connectedAt);
            DateTime tb = DateTime::FromFields(b.connectedAt);
            result = ta.IsEqual(tb) ? 0 : (ta.IsGreater(tb) ? 1 : -1);
            break;
        }
        case 4:
            result = Order(a.packetsRead, b.packetsRead);
            break;
        case 5:
            result = Order(a.packetsWritten, b.packetsWritten);
            break;
        case 6:
            result = Order(a.bytesRead, b.bytesRead);
            break;
        case 7:
            result = Order(a.bytesWritten, b.bytesWritten);
            break;
        case 8:
            result = Order(a.locks, b.locks);
            break;
        default:
            break;
    }
    return ascending ? result : -result;
}

class ClientListPage::PageRefresh : public RefreshingPage::Refresh {
  public:
    PageRefresh(ClientListPage& page, std::int32_t clientId)
        : page_(page), clientId_(clientId), query_(clientId) {}

    RefreshQuery& Query() override { return query_; }
    Applier Finish(RequestChannel& channel, bool connected) override {
        ListFetch fetch = FetchFrom(query_, channel, connected);
        // Formatting 10,000 rows is work the window's thread need not wait for.
        page_.FormatCells(fetch, clientId_);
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

std::unique_ptr<RefreshingPage::Refresh> ClientListPage::BeginRefresh(std::int32_t clientId,
                                                                      bool /*pipelined*/) {
    return std::make_unique<PageRefresh>(*this, clientId);
}

}  // namespace farweave
