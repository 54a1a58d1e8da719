// One debug-message notification body: decoded as the event thread does, queued and drained
// into the page as the UI thread does, at both ends of the list and with a filter, then copied,
// searched and turned into an output file line.
//
// The same input is then cut into rounds of several bodies each, added as one batch
// (AddMessages, or queued and drained) with the settings the round's first byte picks; a second
// page takes the same messages one at a time with AddMessage, and both pages must agree.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/PresentedText.h"
#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "pages/DebugMessagePage.h"

using namespace farweave;

namespace {

constexpr int kMaxMessages = 3;

void MakeNotification(const std::uint8_t* body, std::size_t size, Packet& notification) {
    std::uint8_t header[PacketHeader::kSize] = {'D', 'U', 'R', 'O'};
    header[PacketHeader::kMessageTypeOffset] = DebugMessagePage::kNotificationType;
    fuzz::PacketSequence::MakePacket(header, body, size, notification);
}

void CheckShown(const DebugMessagePage& page, int row, const DebugMessagePage::Message& message) {
    FUZZ_CHECK(page.RowImage(row) == (message.level < DebugMessagePage::kLevels
                                          ? static_cast<int>(message.level)
                                          : ListPage::kNoImage));
    std::string shown = farweave::testing::CellText(page, row, 2);
    FUZZ_CHECK(shown.find('\n') == std::string::npos && shown.find('\t') == std::string::npos);
}

// The rounds are read as: a settings byte, a message count byte, then per message a two-byte
// length and that many body bytes (fewer when the input ends first). Past the end, bytes are 0.
std::uint8_t TakeByte(std::span<const std::uint8_t> input, std::size_t& offset) {
    return offset < input.size() ? input[offset++] : 0;
}

std::span<const std::uint8_t> TakeBody(std::span<const std::uint8_t> input, std::size_t& offset) {
    std::size_t length = TakeByte(input, offset);
    length |= std::size_t{TakeByte(input, offset)} << 8;
    const std::size_t start = std::min(offset, input.size());
    offset = start + std::min(length, input.size() - start);
    return input.subspan(start, offset - start);
}

// Small and odd row limits: a batch longer than the list, a list of one, none at all.
constexpr std::array<int, 8> kBatchMaxMessages = {-2, 0, 1, 2,
                                                  3,  4, 7, std::numeric_limits<int>::min()};
constexpr std::size_t kMaxRounds = 6;
constexpr std::size_t kMaxBatch = 12;

// The batch page must show what the one-at-a-time page shows. Queued messages are stamped with
// the time they were queued, so once any was drained the time column is checked against each
// row's own message instead.
void CheckSamePages(const DebugMessagePage& batched, const DebugMessagePage& single,
                    bool ownTimes) {
    FUZZ_CHECK(batched.RowCount() == single.RowCount());
    FUZZ_CHECK(batched.LastSequence() == single.LastSequence());
    FUZZ_CHECK(batched.ReceivedByLevel() == single.ReceivedByLevel());
    for (int row = 0; row < batched.RowCount(); ++row) {
        const DebugMessagePage::Message* got = batched.RowMessage(row);
        const DebugMessagePage::Message* want = single.RowMessage(row);
        FUZZ_CHECK(got != nullptr && want != nullptr);
        FUZZ_CHECK(got->sequence == want->sequence);
        FUZZ_CHECK(batched.RowImage(row) == single.RowImage(row));
        FUZZ_CHECK(farweave::testing::CellText(batched, row, DebugMessagePage::kClientColumn) ==
                   farweave::testing::CellText(single, row, DebugMessagePage::kClientColumn));
        FUZZ_CHECK(farweave::testing::CellText(batched, row, DebugMessagePage::kMessageColumn) ==
                   farweave::testing::CellText(single, row, DebugMessagePage::kMessageColumn));
        if (ownTimes) {
            FUZZ_CHECK(farweave::testing::CellText(batched, row, DebugMessagePage::kTimeColumn) ==
                       got->arrival.FormatDateTime(true).ToNarrow());
        } else {
            FUZZ_CHECK(farweave::testing::CellText(batched, row, DebugMessagePage::kTimeColumn) ==
                       farweave::testing::CellText(single, row, DebugMessagePage::kTimeColumn));
        }
    }
}

void CheckBatches(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    std::size_t offset = 0;
    DebugMessagePage batched;
    DebugMessagePage single;
    const DateTime base = DateTime::FromDayCount(45000.25);
    bool anyDrained = false;
    for (std::size_t round = 0; round < kMaxRounds && offset < input.size(); ++round) {
        const std::uint8_t control = TakeByte(input, offset);
        DebugMessagePage::Settings settings;
        settings.maxMessages = kBatchMaxMessages[control & 7];
        settings.addAtEnd = (control & 8) != 0;
        settings.filtering = (control >> 4) & 7;  // 5-7: above every named level
        const bool drain = (control & 0x80) != 0;
        batched.SetReportEveryRow((round & 1) != 0);

        const std::size_t count = TakeByte(input, offset) % (kMaxBatch + 1);
        std::deque<DebugMessagePage::Message> batch;
        int singleAdded = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::span<const std::uint8_t> body = TakeBody(input, offset);
            Packet notification;
            MakeNotification(body.data(), body.size(), notification);
            if (drain) {
                batched.QueueMessage(notification);
            }
            DebugMessagePage::Message message = DebugMessagePage::DecodeMessage(
                notification, DateTime::FromDayCount(base.DayCount() + round + i / 8.0));
            singleAdded += single.AddMessage(message, settings) ? 1 : 0;
            if (!drain) {
                batch.push_back(std::move(message));
            }
        }
        const int batchAdded =
            drain ? batched.DrainQueued(settings) : batched.AddMessages(batch, settings);
        FUZZ_CHECK(batchAdded == singleAdded);
        FUZZ_CHECK(batched.QueuedCount() == 0);
        anyDrained = anyDrained || drain;
        CheckSamePages(batched, single, anyDrained);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Packet notification;
    MakeNotification(data, size, notification);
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

    CheckBatches(data, size);
    return 0;
}
