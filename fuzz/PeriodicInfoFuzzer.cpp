// One periodic process information record of any version, as the body of an accepted reply,
// and the cell texts made from it.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "pages/PeriodicProcessInfo.h"
#include "pages/PeriodicProcessPage.h"

using namespace farweave;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One page serves every input of the process, so the texts below are made by a page that
    // earlier inputs have already used.
    static PeriodicProcessPage page;
    // The header is zero apart from its first four bytes and the sub type, so the whole input
    // becomes the reply's body; MakePacket fills in the body length from size.
    std::uint8_t header[PacketHeader::kSize] = {'D', 'U', 'R', 'O'};
    header[PacketHeader::kSubTypeOffset] = PeriodicProcessPage::kReplySubType;
    Packet reply;
    fuzz::PacketSequence::MakePacket(header, data, size, reply);
    ReplyReader reader(reply);
    PeriodicProcessInfo info;
    // A record counts as complete exactly when the reader never ran short of body bytes.
    bool complete = PeriodicProcessInfo::Read(reader, info);
    FUZZ_CHECK(complete == !reader.RanShort());
    if (!complete) {
        return 0;
    }
    using I = PeriodicProcessInfo;
    // The first body byte is checked as the record's version, with 0 for an empty input.
    std::uint8_t version = size > 0 ? data[0] : 0;
    // For version 1, a record without kScheduled may carry no flag but the lowest bit.
    FUZZ_CHECK(version != 1 || info.Has(I::kScheduled) || (info.flags & ~1u) == 0);
    FUZZ_CHECK(!std::isnan(info.lastExecuted.DayCount()));
    FUZZ_CHECK(!std::isnan(info.nextScheduled.DayCount()));
    FUZZ_CHECK(!std::isnan(info.evaluationTime.DayCount()));
    // The evaluation time must fall within one day: seconds 0 to 86399.
    FUZZ_CHECK(info.evaluationTime.SecondsOfDay() >= 0 &&
               info.evaluationTime.SecondsOfDay() < 86400);
    // Every cell text must be non-empty for any record that was read in full.
    FUZZ_CHECK(!page.LastExecutedText(info).IsEmpty());
    FUZZ_CHECK(!PeriodicProcessPage::EvaluationTimeText(info.evaluationTime).IsEmpty());
    FUZZ_CHECK(!page.NextScheduledText(info).IsEmpty());
    FUZZ_CHECK(!page.StatusText(info).IsEmpty());
    return 0;
}
