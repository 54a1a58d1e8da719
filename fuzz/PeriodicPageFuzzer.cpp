// The periodic process refresh: the list reply, then one information reply per listed process,
// the rows rebuilt from them; then the commands on one process and on all, which read further
// replies of the same input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/support/PresentedText.h"
#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "ScriptedChannel.h"
#include "pages/PeriodicProcessPage.h"

using namespace farweave;

namespace {

constexpr std::int32_t kOwnClientId = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::PacketSequence replies(data, size);
    fuzz::ScriptedChannel channel(replies);
    PeriodicProcessPage::ListFetch fetch =
        PeriodicProcessPage::FetchProcesses(channel, kOwnClientId);
    FUZZ_CHECK(fetch.connected);
    // Each path costs at least its comma, two bytes of UTF-16 or one of 8-bit text.
    FUZZ_CHECK(fetch.processes.size() <= size);
    bool complete = fetch.listArrived;
    for (const PeriodicProcessPage::ProcessFetch& process : fetch.processes) {
        FUZZ_CHECK(process.process.FindChar(u'\\') < 0);
        complete = complete && process.info.has_value();
    }

    PeriodicProcessPage page;
    page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    FUZZ_CHECK(page.ApplyProcesses(fetch) == complete);
    FUZZ_CHECK(page.RowCount() == static_cast<int>(fetch.processes.size()));
    for (int row = 0; row < page.RowCount(); ++row) {
        FUZZ_CHECK(farweave::testing::CellTexts(page, row).size() == PeriodicProcessPage::kColumns);
    }
    if (page.RowCount() > 0) {
        page.SetRowSelected(0, true);
        FUZZ_CHECK(page.SelectedPath().has_value());
        page.StopSelected(channel, kOwnClientId);
    }
    page.StopAll(channel, kOwnClientId);
    return 0;
}
