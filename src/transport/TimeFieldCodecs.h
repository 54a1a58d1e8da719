#pragma once

#include <cstdint>

#include "transport/ByteStream.h"
#include "values/DateTime.h"

namespace farweave {

// Time fields of a packet body: a format tag, then with tag 0 two unsigned counts (whole days
// and seconds of the day), with any other tag the day count as a double. A field cut short
// reads as the codecs in FieldCodecs.h read it.

// Tag 0 counts days from 1901-01-01; the value is kept inside the calendar.
void ReadFromPacket(ByteStream& stream, DateTime& value);
// Tag 0 gives whole days and seconds as they stand, any other tag the double.
void ReadFromPacket(ByteStream& stream, TimeInterval& value);

// The broker side writes tag 0 for old-style fields; the monitor never writes a time.
void WriteToPacket(ByteStream& stream, const DateTime& value, std::uint8_t tag = 1);
// Tag 0: a negative length is written as zero, a huge one capped.
void WriteToPacket(ByteStream& stream, const TimeInterval& value, std::uint8_t tag = 1);

}  // namespace farweave
