/*
 * Checks that ReadFromPacket decodes one time field into both a DateTime and a TimeInterval.
 * Packets are built by TimeField: a format tag, then either two 32-bit counts (tag 0, days and
 * seconds) or a double (any other tag). Each table row gives the expected DateTime day count and
 * the expected interval, with nullopt meaning empty. The rows show that the DateTime side clamps
 * into 0 to kMaxDayCount and is never empty, while the interval keeps negative lengths.
 */
#include "transport/TimeFieldCodecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "transport/FieldCodecs.h"
#include "transport/Packet.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

// s seconds as a day count, computed as the normalisation computes it back.
constexpr double Sec(double s) {
    return s / 86400.0;
}

DateTime At(double days) {
    return DateTime::FromDayCount(days);
}

struct PacketTime {
    std::uint8_t tag;
    std::uint32_t days, seconds;  // tag 0
    double value;                 // other tags
};

// BeginRead switches the finished packet to reading from its start, so ReadFromPacket meets the
// tag first. The AtEnd checks then show that each form consumed its whole field.
Packet TimeField(const PacketTime& t) {
    Packet p;
    FormatTag(p, t.tag);
    if (t.tag == 0) {
        WriteUInt32(p, t.days);
        WriteUInt32(p, t.seconds);
    } else {
        WriteDouble(p, t.value);
    }
    p.BeginRead();
    return p;
}

TEST(TimeFieldCodecsTest, ReadFromPacket) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        PacketTime field;
        double dateTime;
        std::optional<double> interval;  // nullopt: empty
    };
    // Tag 0 rows place the DateTime 367 days after the interval: days 1 with 43200 s gives
    // DateTime 368.5 but interval 1.5. The 1.0 + Sec(0.6) row shows the read rounding up to the
    // next whole second. An interval of exactly -1.0 reads as empty, while -0.25 is kept.
    const Case cases[] = {
        {{0, 0, 0, 0}, 367.0, 0.0},
        {{0, 1, 43200, 0}, 368.5, 1.5},
        {{0, 0, 86399, 0}, 367.0 + Sec(86399), Sec(86399)},
        {{0, 0xFFFFFFFF, 0xFFFFFFFF, 0},
         DateTime::kMaxDayCount,
         NormaliseDays(4294967295.0 + 4294967295.0 / 86400.0)},
        {{1, 0, 0, -1.0}, 0.0, std::nullopt},
        {{1, 0, 0, -0.25}, 0.0, -0.25},
        {{1, 0, 0, 2.5}, 2.5, 2.5},
        {{2, 0, 0, 367.25}, 367.25, 367.25},
        {{255, 0, 0, 400.0}, 400.0, 400.0},
        {{1, 0, 0, 1.0 + Sec(0.6)}, 1.0 + Sec(1), 1.0 + Sec(1)},
        {{1, 0, 0, nan}, 0.0, 0.0},
        {{1, 0, 0, inf}, DateTime::kMaxDayCount, 0.0},
        {{1, 0, 0, -inf}, 0.0, 0.0},
        {{1, 0, 0, 1e300}, DateTime::kMaxDayCount, 1e300},
        {{1, 0, 0, -1e300}, 0.0, -1e300},
    };
    for (const Case& c : cases) {
        std::string context = "tag " + std::to_string(c.field.tag) + " " +
                              std::to_string(c.field.days) + " " + std::to_string(c.field.value);
        Packet forDate = TimeField(c.field);
        // Starting away from every expected value means a read that left the object untouched
        // would fail the comparison. The 7.0 used for the interval below serves the same purpose.
        DateTime d = At(12345.0);
        ReadFromPacket(forDate, d);
        EXPECT_DOUBLE_EQ(d.DayCount(), c.dateTime) << context;
        EXPECT_FALSE(d.IsEmpty()) << context;
        EXPECT_TRUE(forDate.AtEnd()) << context;
        // Every value read has a text form.
        WideString text;
        d.CompactText(text, false);
        // 20 units are the 14 digits of year through second plus the " (UTC)" suffix, which holds
        // even for the clamped extremes.
        EXPECT_EQ(text.Length(), 20u) << context;

        Packet forInterval = TimeField(c.field);
        TimeInterval t(7.0);
        ReadFromPacket(forInterval, t);
        if (c.interval) {
            EXPECT_DOUBLE_EQ(t.DayCount(), *c.interval) << context;
        } else {
            EXPECT_TRUE(t.IsEmpty()) << context;
        }
        t.CompactText(text, false);
        EXPECT_FALSE(text.IsEmpty()) << context;
    }
}

}  // namespace
}  // namespace farweave
