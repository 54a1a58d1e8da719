// One debug-message notification body: decoded as the event thread does, queued and drained
// into the page as the UI thread does, at both ends of the list and with a filter, then copied,
// searched and turned into an output file line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "pages/DebugMessagePage.h"

using namespace farweave;

namespace {

constexpr int kMaxMessages = 3;

void CheckShown(const DebugMessagePage& page, int row, const DebugMessagePage::Message& message) {
    FUZZ_CHECK(page.RowImage(row) == (message.level < DebugMessagePage::kLevels
                                          ? static_cast<int>(message.level)
                                          : ListPage::kNoImage));
    std::string shown = page.RowText(row, 2);
    FUZZ_CHECK(shown.find('\n') == std::string::npos && shown.find('\t') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t header[PacketHeader::kSize] = {'D', 'U', 'R', 'O'};
    header[PacketHeader::kMessageTypeOffset] = DebugMessagePage::kNotificationType;
    Packet notification;
    fuzz::PacketSequence::MakePacket(header, data, size, notification);
    const DateTime arrival = DateTime::FromDayCount(45000.5);
    DebugMessagePage::Message message = DebugMessagePage::DecodeMessage(notification, arrival);

    DebugMessagePage page;
    page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    DebugMessagePage::Settings settings;
    settings.maxMessages = kMaxMessages;
    for (bool addAtEnd : {false, true, false, true}) {
        settings.addAtEnd = addAtEnd;
        int before = page.RowCount();
        bool added = page.AddMessage(message, settings);
        FUZZ_CHECK(added == message.complete);
        FUZZ_CHECK(page.RowCount() <= kMaxMessages);
        if (added) {
            FUZZ_CHECK(page.RowCount() == std::min(before + 1, kMaxMessages));
            CheckShown(page, addAtEnd ? page.RowCount() - 1 : 0, message);
        }
    }
    // A filter above the level drops the message but still trims.
    settings.filtering = message.level + 1;
    if (settings.filtering != 0) {
        FUZZ_CHECK(!page.AddMessage(message, settings));
    }

    notification.BeginRead();
    page.QueueMessage(notification);
    settings.filtering = 0;
    FUZZ_CHECK(page.DrainQueued(settings) == (message.complete ? 1 : 0));
    FUZZ_CHECK(page.RowCount() <= kMaxMessages);

    if (page.RowCount() > 0) {
        page.SetRowSelected(0, true);
        FUZZ_CHECK(page.CopyText().has_value());
        page.FindNext(message.text, false, true);
        page.FindNext(message.text.Mid(1, 3), true, false);
    }
    WideString line = DebugMessagePage::OutputLine(arrival.FormatDateTime(true),
                                                   DebugMessagePage::EscapeMessage(message.text));
    FUZZ_CHECK(line.FindChar(u'\n') == static_cast<long>(line.Length()) - 1);
    line.ToNarrow();
    DebugMessagePage::ClientText(message.clientId, message.clientName);
    return 0;
}
