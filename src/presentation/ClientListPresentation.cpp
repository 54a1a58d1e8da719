/*
 * Turns the client list page's records into cell texts and matches them against the list filter. A
 * column table gives headings and alignment, RecordText formats one cell from a record, and
 * ConnectedTextOf keeps each client's formatted connection time until its fields change.
 * CellMatches hands the filter text without a copy where it can, falling back to the shown text.
 * Values, comparisons and sort order are left to the page.
 */
#include "presentation/ClientListPresentation.h"

#include <charconv>

#include "app/StringId.h"

namespace farweave {

namespace {

using A = ListPage::Alignment;
using C = ClientListPage::Column;

// One heading and alignment for each column of the page: names and the address are left-aligned,
// the connection time and the counters right-aligned.
constexpr std::array<ListPresentation::Column, ClientListPage::kColumns> kColumns = {{
    {StringId::ClientHeading, A::Left},
    {StringId::AddressHeading, A::Left},
    {StringId::UserHeading, A::Left},
    {StringId::ConnectedAtHeading, A::Right},
    {StringId::PacketsReadHeading, A::Right},
    {StringId::PacketsWrittenHeading, A::Right},
    {StringId::BytesReadHeading, A::Right},
    {StringId::BytesWrittenHeading, A::Right},
    {StringId::LocksHeading, A::Right},
}};

// The counters are unsigned on the wire: a client past 2 GiB read is not a negative count.
std::string Decimal(std::uint32_t value) {
    // Any uint32_t fits in ten digits (4294967295 at most), so 16 bytes always leave room.
    char buffer[16];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// A column that shows a number and nothing else.
std::uint32_t NumberOf(const ClientRecord& record, int column) {
    // Only the six numeric columns are passed in here; any other column number falls through to
    // locks.
    switch (column) {
        case C::kClientColumn:
            return record.id;
        case C::kPacketsReadColumn:
            return record.packetsRead;
        case C::kPacketsWrittenColumn:
            return record.packetsWritten;
        case C::kBytesReadColumn:
            return record.bytesRead;
        case C::kBytesWrittenColumn:
            return record.bytesWritten;
        default:
            return record.locks;
    }
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The record's texts came through the reader's conversion; ASCII needs no second look.
std::string Utf8Text(const std::string& text) {
    // Non-ASCII text is decoded from UTF-8 and narrowed again, while ASCII text is returned as it
    // is.
    return IsAscii(text) ? text : WideString::FromUtf8(text).ToNarrow();
}

// Every field, down to the milliseconds, must match; otherwise the cached text is formatted anew.
bool SameFields(const TimeFields& a, const TimeFields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.milliseconds == b.milliseconds;
}

}  // namespace

ClientListPresentation::ClientListPresentation(const ClientListPage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> ClientListPresentation::Columns() const {
    return kColumns;
}

std::string ClientListPresentation::Text(int row, int column) const {
    const ClientRecord* record = page_.RowRecord(row);
    // A row with no record shows an empty cell.
    return record != nullptr ? RecordText(*record, column, page_.OwnClientId()) : std::string();
}

std::string ClientListPresentation::RecordText(const ClientRecord& record, int column,
                                               std::int32_t ownClientId) const {
    switch (column) {
        case C::kClientColumn:
            return Decimal(record.id);
        case C::kAddressColumn:
            return Utf8Text(record.address);
        case C::kUserColumn:
            switch (record.type) {
                case ClientRecord::kServerMonitor:
                    // The own id is compared as unsigned like the record's, so the client with id
                    // 7 reads as this monitor when ownClientId is 7.
                    return LoadText(record.id == static_cast<std::uint32_t>(ownClientId)
                                        ? StringId::ThisServerMonitor
                                        : StringId::ServerMonitor)
                        .ToNarrow();
                case ClientRecord::kLogViewer:
                    return LoadText(StringId::LogViewer).ToNarrow();
                case ClientRecord::kMessageTypeImporter:
                    return LoadText(StringId::MessageTypeImporter).ToNarrow();
                case ClientRecord::kComClient:
                    return LoadText(StringId::ComClient).ToNarrow();
                default:
                    // Users, and kinds this monitor has no name for, show the user text.
                    return Utf8Text(record.user);
            }
        case C::kConnectedColumn:
            return ConnectedTextOf(record);
        case C::kPacketsReadColumn:
            return Decimal(record.packetsRead);
        case C::kPacketsWrittenColumn:
            return Decimal(record.packetsWritten);
        case C::kBytesReadColumn:
            return Decimal(record.bytesRead);
        case C::kBytesWrittenColumn:
            return Decimal(record.bytesWritten);
        case C::kLocksColumn:
            return Decimal(record.locks);
        // A column the table does not have is empty.
        default:
            return {};
    }
}

const std::string& ClientListPresentation::ConnectedTextOf(const ClientRecord& record) const {
    // A client's connection time stays while it is connected; the filter asks for it at every
    // refresh.
    ConnectedText& cached = connectedTexts_[record.id];
    // Formats again when the id is first seen or when its connection time differs, for example
    // when a client id returns with a new connection.
    if (!cached.valid || !SameFields(cached.at, record.connectedAt)) {
        cached.at = record.connectedAt;
        cached.text = DateTime::FromFields(record.connectedAt).FormatDateTime(true).ToNarrow();
        cached.valid = true;
    }
    return cached.text;
}

// The filter runs over every row at each refresh and key stroke: the cells it can find without
// a copy are looked at where they are.
bool ClientListPresentation::CellMatches(const RowFilter& filter, int row, int column) const {
    const ClientRecord* record = page_.RowRecord(row);
    if (record == nullptr) {
        // A row with no record is matched as an empty cell, just as Text shows it empty.
        return filter.Matches(std::string_view());
    }
    switch (column) {
        case C::kClientColumn:
        case C::kPacketsReadColumn:
        case C::kPacketsWrittenColumn:
        case C::kBytesReadColumn:
        case C::kBytesWrittenColumn:
        case C::kLocksColumn: {
            // The same digits as Decimal, written to the stack so that no string is built for each
            // row.
            char buffer[16];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, NumberOf(*record, column)).ptr;
            return filter.Matches(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        }
        case C::kAddressColumn:
            // An ASCII address is matched where it lies; any other address goes through RecordText
            // and its conversion.
            if (IsAscii(record->address)) {
                return filter.Matches(std::string_view(record->address));
            }
            break;
        case C::kUserColumn:
            // Only users show their user text as it is; other kinds show a loaded name, so they
            // take the RecordText path.
            if (record->type == ClientRecord::kUser && IsAscii(record->user)) {
                return filter.Matches(std::string_view(record->user));
            }
            break;
        case C::kConnectedColumn:
            // The cached connection text is matched by reference, with no formatting when the time
            // is unchanged.
            return filter.Matches(std::string_view(ConnectedTextOf(*record)));
        default:
            break;
    }
    // Builds the same text the cell shows, so what the filter sees matches what the person reads.
    return filter.Matches(RecordText(*record, column, page_.OwnClientId()));
}

// The client id and the five counter columns, from packets read through locks, which lie next to
// each other in the column numbering.
bool ClientListPresentation::DigitsOnly(int column) const {
    return column == C::kClientColumn ||
           (column >= C::kPacketsReadColumn && column <= C::kLocksColumn);
}

ListPage::CellValue ClientListPresentation::Value(int row, int column) const {
    return page_.RawValue(row, column);
}

int ClientListPresentation::Compare(int rowA, int rowB, int column) const {
    return page_.CompareRows(rowA, rowB, column);
}

std::vector<int> ClientListPresentation::RowsSortedBy(int column) const {
    return page_.RowsSortedBy(column);
}

// Always reports a sort, using the column the page shows as sorted and its direction.
std::optional<ListPresentation::Sort> ClientListPresentation::PageSort() const {
    return Sort{page_.ShownSortColumn(), page_.SortAscending()};
}

}  // namespace farweave
