// The client list refresh: the broker's reply to the list request read into records, applied by
// client id, then shown sorted by every column both ways.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "ScriptedChannel.h"
#include "pages/ClientListPage.h"
#include "presentation/ClientListPresentation.h"

using namespace farweave;

namespace {

constexpr std::int32_t kOwnClientId = 3;

void CheckRecord(const ClientRecord& record) {
    FUZZ_CHECK(record.id <= 0xFFFF);
    FUZZ_CHECK(record.address.size() <= ClientRecord::kMaxTextBytes);
    FUZZ_CHECK(record.user.size() <= ClientRecord::kMaxTextBytes);
}

void CheckSorted(const ClientListPage& page, const std::vector<int>& rows, int column,
                 bool ascending) {
    FUZZ_CHECK(static_cast<int>(rows.size()) == page.RowCount());
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const ClientRecord* before = page.RowRecord(rows[k - 1]);
        const ClientRecord* after = page.RowRecord(rows[k]);
        FUZZ_CHECK(before != nullptr && after != nullptr);
        FUZZ_CHECK(ClientListPage::CompareBy(column, ascending, *before, *after) <= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::PacketSequence replies(data, size);
    fuzz::ScriptedChannel channel(replies);
    ClientListPage::ListFetch fetch = ClientListPage::FetchClients(channel, kOwnClientId);
    FUZZ_CHECK(fetch.connected);
    // Each record takes at least its tag, id, two empty strings and five counters.
    FUZZ_CHECK(fetch.records.size() <= size / 27);
    for (const ClientRecord& record : fetch.records) {
        CheckRecord(record);
    }

    ClientListPage page;
    page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    // A client listed twice is one row.
    std::set<std::uint32_t> ids;
    for (const ClientRecord& record : fetch.records) {
        ids.insert(record.id);
    }
    FUZZ_CHECK(page.ApplyClients(fetch, kOwnClientId) == static_cast<int>(ids.size()));
    ClientListPresentation list(page);
    for (int row = 0; row < page.RowCount(); ++row) {
        for (int column = 0; column < list.ColumnCount(); ++column) {
            list.Text(row, column);
        }
    }
    // A second refresh with a client selected keeps it selected.
    if (page.RowCount() > 0) {
        page.SetRowSelected(page.RowCount() - 1, true);
        page.CanDisconnect(kOwnClientId);
        page.ApplyClients(fetch, kOwnClientId);
        FUZZ_CHECK(page.SelectedRow().has_value());
    }
    for (int column = -1; column <= ClientListPage::kColumns; ++column) {
        for (bool ascending : {true, false}) {
            page.SetSortState(column, ascending);
            const int shown = page.ShownSortColumn();
            CheckSorted(page, list.ShownRows(nullptr, list.PageSort()), shown, ascending);
        }
    }
    return 0;
}
