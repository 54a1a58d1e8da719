// The client list refresh: the broker's reply to the list request read into records, the rows
// rebuilt from them, then sorted by every column both ways.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "ScriptedChannel.h"
#include "pages/ClientListPage.h"

using namespace farweave;

namespace {

constexpr std::int32_t kOwnClientId = 3;

void CheckRecord(const ClientRecord& record) {
    FUZZ_CHECK(record.id <= 0xFFFF);
    FUZZ_CHECK(record.address.size() <= ClientRecord::kMaxTextBytes);
    FUZZ_CHECK(record.user.size() <= ClientRecord::kMaxTextBytes);
}

void CheckSorted(const ClientListPage& page, int column, bool ascending) {
    for (int row = 1; row < page.RowCount(); ++row) {
        const ClientRecord* before = page.RowRecord(row - 1);
        const ClientRecord* after = page.RowRecord(row);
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
    FUZZ_CHECK(page.ApplyClients(fetch, kOwnClientId) == static_cast<int>(fetch.records.size()));
    for (int row = 0; row < page.RowCount(); ++row) {
        FUZZ_CHECK(page.RowCells(row).size() == ClientListPage::kColumns);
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
            ClientListPage::SetSortState(column, ascending);
            page.Sort();
            CheckSorted(page, column, ascending);
        }
    }
    ClientListPage::SetSortState(0, true);
    return 0;
}
