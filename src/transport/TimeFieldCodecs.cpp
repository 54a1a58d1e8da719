/*
 * Reads and writes DateTime and TimeInterval packet fields through the tag and number helpers of
 * FieldCodecs. With tag 0 the field holds whole days and seconds as two 32-bit counts, and
 * DateTime days are shifted by kPacketDayOffset. With any other tag the field holds the day count
 * as a double.
 */
#include "transport/TimeFieldCodecs.h"

#include <cmath>
#include <cstdint>

#include "transport/FieldCodecs.h"

namespace farweave {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from day 0 of the day count (1899-12-30) to 1901-01-01, where tag-0 fields start.
constexpr std::uint32_t kPacketDayOffset = 367;

}  // namespace

void ReadFromPacket(ByteStream& stream, DateTime& value) {
    std::uint8_t tag = FormatTag(stream);
    if (tag == 0) {
        std::uint32_t days = ReadUInt32(stream);
        std::uint32_t seconds = ReadUInt32(stream);
        // For example, days 10 and seconds 43200 give a day count of 10 + 367 + 0.5 = 377.5.
        value = DateTime::FromDayCount(days + static_cast<double>(kPacketDayOffset) +
                                       seconds / kSecondsPerDay);
    } else {
        value.Assign(DateTime::FromDayCount(ReadDouble(stream)));
    }
}

void ReadFromPacket(ByteStream& stream, TimeInterval& value) {
    std::uint8_t tag = FormatTag(stream);
    if (tag == 0) {
        std::uint32_t days = ReadUInt32(stream);
        std::uint32_t seconds = ReadUInt32(stream);
        // An interval has no offset: days 1 and seconds 21600 give 1.25 days.
        value = TimeInterval(days + seconds / kSecondsPerDay);
    } else {
        value = TimeInterval(ReadDouble(stream));
    }
}

void WriteToPacket(ByteStream& stream, const DateTime& value, std::uint8_t tag) {
    FormatTag(stream, tag);
    if (tag == 0) {
        std::int64_t day;
        std::int64_t second;
        // A negative day count is split as 0. A date before the offset writes day 0 but still
        // writes its seconds of the day.
        SplitDayCount(value.DayCount() < 0 ? 0.0 : value.DayCount(), day, second);
        day -= kPacketDayOffset;
        WriteUInt32(stream, static_cast<std::uint32_t>(day < 0 ? 0 : day));
        WriteUInt32(stream, static_cast<std::uint32_t>(second));
    } else {
        WriteDouble(stream, value.DayCount());
    }
}

void WriteToPacket(ByteStream& stream, const TimeInterval& value, std::uint8_t tag) {
    FormatTag(stream, tag);
    if (tag == 0) {
        std::uint32_t days = 0;
        std::uint32_t seconds = 0;
        // Zero and negative lengths keep both counts at zero. Whole days are capped at UINT32_MAX
        // so the cast cannot overflow.
        if (value.DayCount() > 0) {
            double whole = std::trunc(value.DayCount());
            days = whole >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(whole);
            seconds = static_cast<std::uint32_t>(value.SecondsOfDay());
        }
        WriteUInt32(stream, days);
        WriteUInt32(stream, seconds);
    } else {
        WriteDouble(stream, value.DayCount());
    }
}

}  // namespace farweave
