#pragma once

#include <cstdint>

#include "transport/ByteStream.h"
#include "values/WideString.h"

namespace farweave {

// Field encodings of a packet body. A field cut short by the end of the body reads as if the
// missing bytes were zero; nothing here reads outside the stream or allocates more than the
// bytes actually present.
void WriteInt32(ByteStream& stream, std::int32_t value);
std::int32_t ReadInt32(ByteStream& stream);
void WriteUInt32(ByteStream& stream, std::uint32_t value);
std::uint32_t ReadUInt32(ByteStream& stream);
void WriteInt16(ByteStream& stream, std::int16_t value);
std::int16_t ReadInt16(ByteStream& stream);
void WriteDouble(ByteStream& stream, double value);
double ReadDouble(ByteStream& stream);

// Storing: writes value and returns it. Loading: ignores value, reads one byte and returns it.
std::uint8_t FormatTag(ByteStream& stream, std::uint8_t value = 0);

// Always tag 1 (UTF-16LE), as the monitor writes.
void WriteString(ByteStream& stream, const WideString& text);
// Tag 0: 8-bit text in the ANSI code page; the broker side uses it to send old-style strings.
void WriteAnsiString(ByteStream& stream, const WideString& text);
// A length past the end of the body reads what remains and stops there.
void ReadString(ByteStream& stream, WideString& text);
WideString ReadString(ByteStream& stream);

}  // namespace farweave
