/*
 * Decodes one client record from a list reply, with fields gated by the record's format tag.
 * Version 1 and up adds the connection time, version 2 and up adds the type, and an older record
 * inherits previousType.
 */
#include "pages/ClientRecord.h"

#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"

namespace farweave {

bool ClientRecord::Read(ReplyReader& reader, std::int32_t previousType, ClientRecord& record) {
    // The reset keeps connectedAt at its default when the version carries none.
    record = ClientRecord();
    std::uint8_t version = FormatTag(reader);
    record.id = static_cast<std::uint16_t>(ReadInt16(reader));
    record.address = ReadString(reader).ToNarrow(kMaxTextBytes);
    record.user = ReadString(reader).ToNarrow(kMaxTextBytes);
    record.packetsRead = ReadUInt32(reader);
    record.packetsWritten = ReadUInt32(reader);
    record.bytesRead = ReadUInt32(reader);
    record.bytesWritten = ReadUInt32(reader);
    record.locks = ReadUInt32(reader);
    if (version >= 1) {
        DateTime connectedAt = DateTime::FromDayCount(0.0);
        ReadFromPacket(reader, connectedAt);
        record.connectedAt = connectedAt.ToFields();
    }
    record.type = version >= 2 ? ReadInt32(reader) : previousType;
    // The reads all run first; shortness is judged once, at the end.
    return !reader.RanShort();
}

}  // namespace farweave
