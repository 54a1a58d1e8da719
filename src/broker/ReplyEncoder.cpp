/*
 * Turns broker replies into wire bytes. Each public builder starts a Packet through Start, which
 * sets the types and the client id, and sets the magic under the alternative-magic fault. It then
 * writes fields with the transport codecs, and Flatten copies the header and body into one
 * contiguous buffer. Text and Time pick string and time encodings from the fault settings, and the
 * record builders choose a record version that decides which fields follow. Spoil can afterwards
 * damage a finished frame.
 */
#include "broker/ReplyEncoder.h"

#include <algorithm>
#include <string>

#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"

namespace farweave {

namespace {

// Microseconds in one day, used by Interval to express durations as fractional days.
constexpr double kMicrosPerDay = 86400.0 * 1e6;

WideString Wide(const std::u16string& text) {
    return WideString(std::u16string_view(text));
}

void PutLittleEndian32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

// faults_ is held by value, so later changes to the caller's settings do not reach this encoder.
ReplyEncoder::ReplyEncoder(const FaultSettings& faults) : faults_(faults) {}

void ReplyEncoder::Start(Packet& packet, std::uint16_t messageType, std::uint16_t subType,
                         std::int32_t clientId) const {
    packet.SetTypes(messageType, subType);
    packet.SetClientId(clientId);
    if (faults_.alternativeMagic) {
        packet.SetMagic("RUDI");
    }
}

void ReplyEncoder::Text(Packet& packet, const std::u16string& text) const {
    // Strings go in ANSI form only under the ansiStrings fault; otherwise the wide form is
    // written.
    if (faults_.ansiStrings) {
        WriteAnsiString(packet, Wide(text));
    } else {
        WriteString(packet, Wide(text));
    }
}

DateTime ReplyEncoder::ToDateTime(std::int64_t micros) {
    // Zero stays the zero day count, so a never-set time reads as DateTime 0.0 rather than the
    // Unix epoch; other values lose sub-second detail, so 1,500,000 micros becomes 1 second.
    if (micros == 0) {
        return DateTime::FromDayCount(0.0);
    }
    return DateTime::FromUnixSeconds(micros / 1000000);
}

void ReplyEncoder::Time(Packet& packet, std::int64_t micros) const {
    // The last argument picks the time field encoding: 0 under the legacy-time fault, otherwise 1.
    WriteToPacket(packet, ToDateTime(micros), faults_.legacyTimeFields ? 0 : 1);
}

void ReplyEncoder::Interval(Packet& packet, std::int64_t micros) const {
    // Durations go as fractional days, so 43,200,000,000 micros (12 hours) is written as 0.5.
    WriteToPacket(packet, TimeInterval(static_cast<double>(micros) / kMicrosPerDay),
                  faults_.legacyTimeFields ? 0 : 1);
}

ReplyEncoder::Bytes ReplyEncoder::Flatten(const Packet& packet) {
    // TotalLength sizes the buffer; the header fills its start and BodyLength body bytes follow at
    // offset PacketHeader::kSize.
    Bytes bytes(static_cast<std::size_t>(packet.TotalLength()));
    const auto& header = packet.Header().bytes;
    std::copy(header.begin(), header.end(), bytes.begin());
    packet.Body().CopyOut(0, bytes.data() + PacketHeader::kSize, packet.BodyLength());
    return bytes;
}

ReplyEncoder::Bytes ReplyEncoder::Spoil(FrameFault fault, const Bytes& packet) {
    switch (fault) {
        case FrameFault::kGarbage: {
            // Garbage ignores the packet entirely and returns 32 bytes of filler with a
            // four-letter marker at the front.
            Bytes garbage(32, 0xA5);
            garbage[0] = 'J';
            garbage[1] = 'U';
            garbage[2] = 'N';
            garbage[3] = 'K';
            return garbage;
        }
        case FrameFault::kOversized: {
            // Keeps at most the header, zero-padded if the packet was shorter, and writes a body
            // length one past kMaxBodyLength while sending no body, so the frame claims a size the
            // limit forbids.
            Bytes header(packet.begin(), packet.begin() + std::min<std::size_t>(
                                                              packet.size(), PacketHeader::kSize));
            header.resize(PacketHeader::kSize, 0);
            PutLittleEndian32(header.data() + PacketHeader::kBodyLengthOffset, kMaxBodyLength + 1);
            return header;
        }
        case FrameFault::kNone:
            break;
    }
    // kNone, and any value not matched above, returns the packet unchanged.
    return packet;
}

ReplyEncoder::Bytes ReplyEncoder::Welcome(std::int32_t clientId,
                                          const std::u16string* versionText) const {
    Packet packet;
    Start(packet, protocol::kWelcome, 0, clientId);
    if (versionText != nullptr) {
        Text(packet, *versionText);
    }
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::Bare(std::uint16_t messageType, std::uint16_t subType,
                                       std::int32_t clientId) const {
    Packet packet;
    Start(packet, messageType, subType, clientId);
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::ClientList(std::uint16_t messageType,
                                             const std::vector<ClientListEntry>& entries) const {
    Packet packet;
    Start(packet, messageType, protocol::kClientListReply);
    WriteInt32(packet, 0);
    WriteInt32(packet, 0);
    // Two zero int32 fields come before the count, and the count tells the reader how many records
    // follow.
    WriteUInt32(packet, static_cast<std::uint32_t>(entries.size()));
    for (const ClientListEntry& entry : entries) {
        // Under the oldRecordVersions fault each record keeps the client's own version; otherwise
        // every record is version 2. Version 0 carries id, address, user and counters, version 1
        // adds the connect time, and version 2 also adds the type.
        const std::uint8_t version = faults_.oldRecordVersions ? entry.version : 2;
        FormatTag(packet, version);
        WriteInt16(packet, static_cast<std::int16_t>(entry.id));
        Text(packet, entry.address);
        Text(packet, entry.user);
        for (const std::uint32_t counter : entry.counters) {
            WriteUInt32(packet, counter);
        }
        if (version >= 1) {
            Time(packet, entry.connectedMicros);
        }
        if (version >= 2) {
            WriteInt32(packet, entry.type);
        }
    }
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::PeriodicList(
    std::uint16_t messageType, const std::vector<SimPeriodicProcess>& processes) const {
    // Each path is followed by a comma, trailing one included: paths a and b give "a,b,", and no
    // processes give an empty string.
    std::u16string list;
    for (const SimPeriodicProcess& process : processes) {
        list += process.path;
        list += u',';
    }
    Packet packet;
    Start(packet, messageType, protocol::kProcessReply);
    Text(packet, list);
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::PeriodicInfo(std::uint16_t messageType,
                                               const SimPeriodicProcess& process,
                                               std::uint32_t flags) const {
    // Every version starts with last start, next run and last evaluation time. Then version 0
    // writes running and evaluations; version 1 writes running, evaluations and scheduled; version
    // 2 writes evaluations and then the whole flag word.
    const std::uint8_t version = faults_.oldRecordVersions ? process.legacyVersion : 2;
    Packet packet;
    Start(packet, messageType, protocol::kProcessReply);
    FormatTag(packet, version);
    Time(packet, process.lastStartMicros);
    // A process that is not scheduled reports no next run.
    Time(packet, (flags & 2u) != 0 ? process.nextMicros : 0);
    Interval(packet, process.lastEvaluationMicros);
    if (version < 2) {
        // Per PeriodicSchedule's flags, bit 1 is kRunning and bit 2 is kScheduled; versions below
        // 2 carry them as separate 0/1 integers.
        WriteInt32(packet, (flags & 1u) != 0 ? 1 : 0);
    }
    WriteUInt32(packet, process.evaluations);
    if (version == 1) {
        WriteInt32(packet, (flags & 2u) != 0 ? 1 : 0);
    }
    if (version >= 2) {
        WriteUInt32(packet, flags);
    }
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::AsyncIdList(
    std::uint16_t messageType, const std::map<std::int32_t, SimAsyncProcess>& processes) const {
    std::u16string list;
    // std::map yields ids in ascending order, and each is written in decimal with a trailing
    // semicolon, so ids 3 and 12 give "3;12;".
    for (const auto& entry : processes) {
        const std::string id = std::to_string(entry.first);
        // Decimal digits and the minus sign are ASCII, so widening each char to char16_t is
        // enough.
        list.append(id.begin(), id.end());
        list += u';';
    }
    Packet packet;
    Start(packet, messageType, protocol::kProcessReply);
    Text(packet, list);
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::Int32Reply(std::uint16_t messageType, std::int32_t value) const {
    Packet packet;
    Start(packet, messageType, protocol::kProcessReply);
    WriteInt32(packet, value);
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::StringReply(std::uint16_t messageType,
                                              const std::u16string& text) const {
    Packet packet;
    Start(packet, messageType, protocol::kProcessReply);
    Text(packet, text);
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::TimeReply(std::uint16_t messageType, std::int64_t micros) const {
    Packet packet;
    Start(packet, messageType, protocol::kProcessReply);
    Time(packet, micros);
    return Flatten(packet);
}

ReplyEncoder::Bytes ReplyEncoder::Notification(const DebugMessage& message) const {
    Packet packet;
    // Fields go as client name, client id, level, then text, while the packet header carries
    // client id 0.
    Start(packet, protocol::kDebugMessage, 0);
    Text(packet, message.clientName);
    WriteInt32(packet, message.clientId);
    WriteUInt32(packet, message.level);
    Text(packet, message.text);
    return Flatten(packet);
}

}  // namespace farweave
