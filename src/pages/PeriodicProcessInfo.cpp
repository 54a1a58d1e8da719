/*
 * Decodes one versioned process record in this order: three times, a running word before version
 * 2, the evaluation count, a scheduled word only in version 1, and a flag word from version 2 on.
 * The two words become flag bits.
 */
#include "pages/PeriodicProcessInfo.h"

#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"

namespace farweave {

bool PeriodicProcessInfo::Read(ReplyReader& reader, PeriodicProcessInfo& info) {
    info = PeriodicProcessInfo();
    std::uint8_t version = FormatTag(reader);
    ReadFromPacket(reader, info.lastExecuted);
    ReadFromPacket(reader, info.nextScheduled);
    ReadFromPacket(reader, info.evaluationTime);
    bool running = false;
    if (version < 2) {
        running = ReadInt32(reader) != 0;
    }
    info.evaluations = ReadUInt32(reader);
    // Because scheduled starts true, version 0 and every version from 2 on always end with
    // kScheduled set.
    bool scheduled = true;  // only a version-1 record can say otherwise
    if (version == 1) {
        scheduled = ReadInt32(reader) != 0;
    }
    if (version >= 2) {
        info.flags = ReadUInt32(reader);
    }
    if (running) {
        info.flags |= kRunning;
    }
    if (scheduled) {
        info.flags |= kScheduled;
    }
    return !reader.RanShort();
}

}  // namespace farweave
