// The asynchronous process refresh: the ID list reply, then for each listed ID the state,
// object, operation, start time, end time, return value and message replies, the rows rebuilt
// from them; then a stop of the selected process.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "ScriptedChannel.h"
#include "pages/AsyncProcessPage.h"

using namespace farweave;

namespace {

constexpr std::int32_t kOwnClientId = 3;

bool HasLineBreakOrTab(const WideString& text) {
    return text.FindChar(u'\n') >= 0 || text.FindChar(u'\r') >= 0 || text.FindChar(u'\t') >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::PacketSequence replies(data, size);
    fuzz::ScriptedChannel channel(replies);
    AsyncProcessPage page;
    page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    // The display flags come from the input's length, so that hidden states get their turn
    // without changing what the corpus files mean.
    if (size & 1) {
        page.ToggleWaiting();
    }
    if (size & 2) {
        page.ToggleRunning();
    }
    if (size & 4) {
        page.ToggleComplete();
    }
    if (size & 8) {
        page.ToggleError();
    }

    AsyncProcessPage::ListFetch fetch = page.FetchProcesses(channel, kOwnClientId);
    FUZZ_CHECK(fetch.connected);
    FUZZ_CHECK(fetch.listArrived || fetch.records.empty());
    FUZZ_CHECK(fetch.records.size() <= size);
    for (const AsyncProcessRecord& record : fetch.records) {
        FUZZ_CHECK(record.idText.FindChar(u';') < 0);
        FUZZ_CHECK(!HasLineBreakOrTab(
                       AsyncProcessPage::CellText(record, AsyncProcessPage::kReturnValueColumn)) &&
                   !HasLineBreakOrTab(
                       AsyncProcessPage::CellText(record, AsyncProcessPage::kMessageColumn)));
    }
    FUZZ_CHECK(page.ApplyProcesses(fetch) == fetch.listArrived);
    FUZZ_CHECK(page.RowCount() == static_cast<int>(fetch.records.size()));
    if (page.RowCount() > 0) {
        page.SetRowSelected(page.RowCount() - 1, true);
        FUZZ_CHECK(page.SelectedProcessId().has_value());
    }
    page.StopSelected(channel);
    return 0;
}
