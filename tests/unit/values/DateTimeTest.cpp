/*
 * Tests DateTime and TimeInterval, values held as a day count with day 0 at 1899-12-30. The tests
 * cover rounding to whole seconds, splitting into calendar fields and time parts, ordering with
 * empty values, and clamping in FromFields and FromDayCount. They also cover text forms with
 * format directives, the local-time bias read from TZ, and Now through a replaceable clock.
 * ScopedTimeZone and FixedClock change process-wide state and restore it in their destructors, so
 * each must stay alive until its assertions have run.
 */
#include "values/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace farweave {
namespace {

// s seconds as a day count, computed as the normalisation computes it back.
constexpr double Sec(double s) {
    return s / 86400.0;
}

// Copies the view into a std::u16string so that EXPECT_EQ can compare and print it.
std::u16string Utf16(const WideString& s) {
    return std::u16string(s.View());
}

std::string Narrow(const WideString& s) {
    return s.ToNarrow();
}

// FromDayCount clamps below day 0, so tests that need negative day counts use Holding instead.
DateTime At(double days) {
    return DateTime::FromDayCount(days);
}

// A DateTime holding any double, negative ones included, as Assign allows.
DateTime Holding(double days) {
    // Assigning an interval copies its day count as it is, which lets a DateTime hold negative
    // values such as -1.25 that FromDayCount would raise to 0.
    DateTime d = DateTime::FromDaysAndSeconds(0, 0);
    d.Assign(TimeInterval(days));
    return d;
}

// A default TimeInterval is zero, not empty, so SetEmpty is needed to get the empty state.
TimeInterval Empty() {
    TimeInterval t;
    t.SetEmpty();
    return t;
}

struct Fields {
    unsigned year, month, day, hour, minute, second;
};

// Milliseconds are always expected to be 0 because the values are rounded to whole seconds.
void ExpectFields(const DateTime& d, const Fields& f, const std::string& context) {
    TimeFields t = d.ToFields();
    EXPECT_EQ(t.year, f.year) << context;
    EXPECT_EQ(t.month, f.month) << context;
    EXPECT_EQ(t.day, f.day) << context;
    EXPECT_EQ(t.hour, f.hour) << context;
    EXPECT_EQ(t.minute, f.minute) << context;
    EXPECT_EQ(t.second, f.second) << context;
    EXPECT_EQ(t.milliseconds, 0) << context;
}

// Sets TZ for one scope and puts the previous value back.
class ScopedTimeZone {
  public:
    // The old value is copied before setenv can replace the string getenv pointed to. tzset makes
    // the C time functions read the new TZ, and the destructor unsets TZ when none was set before.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

// The POSIX rule gives CET one hour east of UTC, with summer time from the last Sunday of March to
// the last Sunday of October, ending at 03:00.
const char* Berlin() {
    // The rule itself when the machine has no zone database.
    return std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")
               ? "Europe/Berlin"
               : "CET-1CEST,M3.5.0,M10.5.0/3";
}

// Replaces the clock behind Now with one that always returns the given microseconds since the Unix
// epoch. The destructor passes an empty function, which puts the system clock back, as the final
// check in NowReadsTheClock relies on.
class FixedClock {
  public:
    explicit FixedClock(std::int64_t micros) {
        SetUtcClock([micros] { return micros; });
    }
    ~FixedClock() { SetUtcClock({}); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

// --- normalisation ---

// Seconds are computed as the fraction times 86400; these fractions come out at exactly x.5 in
// that computation, the others are clearly off the half.
TEST(TimeIntervalTest, NormalisationRoundsHalfASecondDownAndMoreUp) {
    struct Case {
        double days;
        double expected;
    };
    const Case cases[] = {
        {Sec(0.5), 0.0},
        {Sec(997.5), Sec(997)},
        {Sec(2991.5), Sec(2991)},
        {Sec(0.5001), Sec(1)},
        {Sec(997.51), Sec(998)},
        {Sec(997.49), Sec(997)},
        {2.0 + Sec(43199.7), 2.0 + Sec(43200)},
        {2.0 + Sec(43200.3), 2.0 + Sec(43200)},
        {0.999999999, 1.0},  // the last second of a day carries into the next day
        {3.25, 3.25},
        // Negative lengths round by their size, toward and away from zero alike.
        {-Sec(0.5), 0.0},
        {-Sec(997.5), -Sec(997)},
        {-Sec(0.6), -Sec(1)},
        {-Sec(997.51), -Sec(998)},
        {-Sec(997.49), -Sec(997)},
        {-1.0 - Sec(43199.7), -1.0 - Sec(43200)},
        {-1.25, -1.25},
        {-1.0, -1.0},
    };
    for (const Case& c : cases) {
        // Computes the seconds of the fraction the same way the rounding does. Exact halves must
        // then match bit for bit, while other rows are allowed the usual double tolerance. For
        // example, Sec(0.5) gives 0.5 seconds, which rounds down to 0.
        double seconds = std::fabs(c.days - std::trunc(c.days)) * 86400.0;
        if (seconds - std::trunc(seconds) == 0.5) {
            EXPECT_EQ(NormaliseDays(c.days), c.expected) << c.days;
        } else {
            EXPECT_DOUBLE_EQ(NormaliseDays(c.days), c.expected) << c.days;
        }
        EXPECT_DOUBLE_EQ(TimeInterval(c.days).DayCount(), c.expected) << c.days;
    }
    // The exact-half rows really are exact halves.
    for (double s : {0.5, 997.5, 2991.5}) {
        double seconds = Sec(s) * 86400.0;
        ASSERT_EQ(seconds - std::trunc(seconds), 0.5);
    }
}

TEST(TimeIntervalTest, NormalisationOfNonFiniteValuesIsZero) {
    // Non-finite inputs become 0, while a huge finite value such as 1e300 passes through
    // unchanged.
    EXPECT_EQ(NormaliseDays(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(NormaliseDays(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(NormaliseDays(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(NormaliseDays(1e300), 1e300);
}

TEST(TimeIntervalTest, PartsOfADay) {
    struct Case {
        double days;
        std::int32_t wholeDays;
        int secondsOfDay, hours, minutes, seconds;
    };
    // In the 3.99 row, 0.99 days is 85536 s, which is 23:45:36. The -3.99 row keeps WholeDays at
    // -3 and uses the fraction's size for the same time of day. Values beyond the 32-bit range
    // saturate WholeDays at INT32_MAX or INT32_MIN, with the seconds reported as 0.
    const Case cases[] = {
        {0.0, 0, 0, 0, 0, 0},           {3.99, 3, 85536, 23, 45, 36},
        {1.75, 1, 64800, 18, 0, 0},     {0.5 + Sec(3723), 0, 46923, 13, 2, 3},
        {-3.99, -3, 85536, 23, 45, 36}, {1e12, INT32_MAX, 0, 0, 0, 0},
        {-1e12, INT32_MIN, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TimeInterval t(c.days);
        EXPECT_EQ(t.WholeDays(), c.wholeDays) << c.days;
        EXPECT_EQ(t.SecondsOfDay(), c.secondsOfDay) << c.days;
        EXPECT_EQ(t.Hours(), c.hours) << c.days;
        EXPECT_EQ(t.Minutes(), c.minutes) << c.days;
        EXPECT_EQ(t.Seconds(), c.seconds) << c.days;
    }
}

// --- comparison ---

TEST(TimeIntervalTest, ComparisonWithEmptyValues) {
    struct Case {
        std::optional<double> a, b;  // nullopt is empty
        bool equal, less, greater, greaterOrEqual, lessOrEqual;
    };
    const std::optional<double> e;
    // Empty orders below every value, 0.0 included, and equals another empty value.
    const Case cases[] = {
        {e, e, true, false, false, true, true},      {e, 0.0, false, true, false, false, true},
        {0.0, e, false, false, true, true, false},   {e, 5.0, false, true, false, false, true},
        {0.0, 0.0, true, false, false, true, true},  {0.0, 1.0, false, true, false, false, true},
        {1.0, 0.0, false, false, true, true, false}, {2.5, 2.5, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        TimeInterval a = c.a ? TimeInterval(*c.a) : Empty();
        TimeInterval b = c.b ? TimeInterval(*c.b) : Empty();
        std::string context = (c.a ? std::to_string(*c.a) : "empty") + " vs " +
                              (c.b ? std::to_string(*c.b) : "empty");
        EXPECT_EQ(a.IsEqual(b), c.equal) << context;
        EXPECT_EQ(a.IsLess(b), c.less) << context;
        EXPECT_EQ(a.IsGreater(b), c.greater) << context;
        EXPECT_EQ(a.IsGreaterOrEqual(b), c.greaterOrEqual) << context;
        EXPECT_EQ(a.IsLessOrEqual(b), c.lessOrEqual) << context;
    }
}

// SetEmpty makes the interval empty, and an empty interval no longer counts as zero. Assign
// returns true even when an object is assigned to itself. A DateTime becomes empty only by
// assigning an empty interval, since FromDayCount never yields empty.
TEST(TimeIntervalTest, EmptyZeroAndAssign) {
    TimeInterval t;
    EXPECT_TRUE(t.IsZero());
    EXPECT_FALSE(t.IsEmpty());
    t.SetEmpty();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_FALSE(t.IsZero());

    TimeInterval value(2.5);
    EXPECT_TRUE(t.Assign(value));
    EXPECT_EQ(t.DayCount(), 2.5);
    EXPECT_TRUE(t.Assign(Empty()));
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(value.Assign(value));
    EXPECT_EQ(value.DayCount(), 2.5);

    DateTime d = At(400.0);
    d.Assign(Empty());
    EXPECT_TRUE(d.IsEmpty());
}

// --- calendar ---

TEST(DateTimeTest, DayCountAnchors) {
    struct Case {
        double days;
        Fields fields;
        unsigned dayOfWeek;
    };
    // Weekdays count Sunday as 0, so day 0, a Saturday, is 6. Day 60 is 1900-02-28 and day 61 is
    // 1900-03-01, so the calendar has no 29 February 1900. In the -1.25 row the whole part steps
    // back to 1899-12-29 and the 0.25 becomes 06:00.
    const Case cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}, 6},
        {1.0, {1899, 12, 31, 0, 0, 0}, 0},
        {2.0, {1900, 1, 1, 0, 0, 0}, 1},
        {2.5, {1900, 1, 1, 12, 0, 0}, 1},
        {60.0, {1900, 2, 28, 0, 0, 0}, 3},
        {61.0, {1900, 3, 1, 0, 0, 0}, 4},
        {367.0, {1901, 1, 1, 0, 0, 0}, 2},
        {25569.0, {1970, 1, 1, 0, 0, 0}, 4},
        {36526.75, {2000, 1, 1, 18, 0, 0}, 6},
        {36585.0, {2000, 2, 29, 0, 0, 0}, 2},
        {2958465.0 + Sec(86399), {9999, 12, 31, 23, 59, 59}, 5},
        // Before day 0 the whole part counts back and the fraction's size is the time of day.
        {-1.25, {1899, 12, 29, 6, 0, 0}, 5},
        {-0.25, {1899, 12, 30, 6, 0, 0}, 6},
        {-2.75, {1899, 12, 28, 18, 0, 0}, 4},
        {-1.0 - Sec(86399), {1899, 12, 29, 23, 59, 59}, 5},
    };
    for (const Case& c : cases) {
        DateTime d = Holding(c.days);
        ASSERT_EQ(d.DayCount(), NormaliseDays(c.days));
        ExpectFields(d, c.fields, std::to_string(c.days));
        EXPECT_EQ(d.ToFields().dayOfWeek, c.dayOfWeek) << c.days;
        EXPECT_EQ(d.Year(), c.fields.year);
        EXPECT_EQ(d.Month(), c.fields.month);
        EXPECT_EQ(d.Day(), c.fields.day);
        // FromFields only covers 1900-01-01 (day 2) onward; earlier dates give day 0, as
        // FromFieldsClamps shows, so only those rows can round-trip.
        if (c.days >= 2.0) {
            const Fields& f = c.fields;
            EXPECT_EQ(
                DateTime::FromFields(f.year, f.month, f.day, f.hour, f.minute, f.second).DayCount(),
                d.DayCount())
                << c.days;
        }
    }
}

TEST(DateTimeTest, FieldsRoundTripAcrossTheCalendar) {
    // Steps 997 days at a time from 1900-01-01 to 9999-12-31 at four times of day. Each step also
    // checks that the next day's weekday is one more, modulo 7.
    for (double day = 2.0; day < 2958465.0; day += 997.0) {
        for (double second : {0.0, 1.0, 43199.0, 86399.0}) {
            DateTime d = At(day + Sec(second));
            DateTime back = DateTime::FromFields(d.ToFields());
            ASSERT_EQ(back.DayCount(), d.DayCount()) << day << "+" << second;
            DateTime next = At(day + 1.0);
            ASSERT_EQ(next.ToFields().dayOfWeek, (d.ToFields().dayOfWeek + 1) % 7) << day;
        }
    }
}

TEST(DateTimeTest, FromFieldsClamps) {
    struct Case {
        Fields in;
        std::optional<Fields> out;  // nullopt: the day count 0.0
    };
    // A day past the month's end falls to its last day, with 2000 and 2004 leap years and 1900 and
    // 2100 not. A month or day of 0 rises to 1, and time fields clamp to 23:59:59. Years past 9999
    // clamp to the last second of 9999, and years before 1900 give day count 0.
    const Case cases[] = {
        {{2000, 2, 30, 0, 0, 0}, Fields{2000, 2, 29, 0, 0, 0}},
        {{1900, 2, 29, 0, 0, 0}, Fields{1900, 2, 28, 0, 0, 0}},
        {{2100, 2, 29, 0, 0, 0}, Fields{2100, 2, 28, 0, 0, 0}},
        {{2004, 2, 31, 0, 0, 0}, Fields{2004, 2, 29, 0, 0, 0}},
        {{2003, 0, 0, 24, 60, 60}, Fields{2003, 1, 1, 23, 59, 59}},
        {{2003, 13, 32, 99, 99, 99}, Fields{2003, 12, 31, 23, 59, 59}},
        {{2003, 4, 31, 12, 0, 0}, Fields{2003, 4, 30, 12, 0, 0}},
        {{2003, 9, 31, 0, 0, 0}, Fields{2003, 9, 30, 0, 0, 0}},
        {{1900, 1, 1, 0, 0, 0}, Fields{1900, 1, 1, 0, 0, 0}},
        {{65535, 65535, 65535, 65535, 65535, 65535}, Fields{9999, 12, 31, 23, 59, 59}},
        {{1899, 12, 31, 10, 0, 0}, std::nullopt},
        {{0, 5, 5, 5, 5, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Fields& f = c.in;
        DateTime d = DateTime::FromFields(f.year, f.month, f.day, f.hour, f.minute, f.second);
        std::string context =
            std::to_string(f.year) + "-" + std::to_string(f.month) + "-" + std::to_string(f.day);
        if (c.out) {
            ExpectFields(d, *c.out, context);
        } else {
            EXPECT_EQ(d.DayCount(), 0.0) << context;
        }
    }
}

TEST(DateTimeTest, FromFieldsRecordIgnoresWeekdayAndMilliseconds) {
    TimeFields f;
    f.year = 2000;
    f.month = 2;
    f.dayOfWeek = 3;
    f.day = 30;
    f.hour = 10;
    f.minute = 20;
    f.second = 30;
    f.milliseconds = 999;
    DateTime d = DateTime::FromFields(f);
    // The 30th of February 2000 is clamped to the 29th. The weekday is then worked out from the
    // date (2, a Tuesday), and the 3 passed in is ignored.
    ExpectFields(d, {2000, 2, 29, 10, 20, 30}, "record");
    EXPECT_EQ(d.ToFields().dayOfWeek, 2);
}

TEST(DateTimeTest, FromDaysAndSecondsAndDayCount) {
    EXPECT_EQ(DateTime::FromDaysAndSeconds(0, 0).DayCount(), 0.0);
    EXPECT_EQ(DateTime::FromDaysAndSeconds(1, 43200).DayCount(), 1.5);
    // 86400 seconds carry into one whole day. In the table below, FromDayCount raises negatives
    // and NaN to 0, lowers anything above kMaxDayCount to it, and never gives an empty value.
    EXPECT_EQ(DateTime::FromDaysAndSeconds(0, 86400).DayCount(), 1.0);

    struct Case {
        double in, out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {-1.0, 0.0},
        {-0.0001, 0.0},
        {-inf, 0.0},
        {nan, 0.0},
        {5.5, 5.5},
        {367.0, 367.0},
        {inf, DateTime::kMaxDayCount},
        {1e20, DateTime::kMaxDayCount},
    };
    for (const Case& c : cases) {
        DateTime d = DateTime::FromDayCount(c.in);
        EXPECT_EQ(d.DayCount(), c.out) << c.in;
        EXPECT_FALSE(d.IsEmpty()) << c.in;
    }
}

// --- text forms ---

TEST(DateTimeTest, CompactText) {
    struct Case {
        double days;
        bool dateTime;
        std::u16string text;
    };
    // The interval form is a six-digit day count, a space and HHMMSS, with the day part left out
    // at 0 days. The DateTime form is YYYYMMDDHHMMSS, followed by " (UTC)" when not local. Each
    // output replaces the "stale" text already in the string.
    const Case cases[] = {
        {2.5, false, u"000002 120000"},
        {0.5, false, u"120000"},
        {0.0, false, u"000000"},
        {1.0 + Sec(3661), false, u"000001 010101"},
        {123456.75, false, u"123456 180000"},
        {367.5, true, u"19010101120000 (UTC)"},
        {0.0, true, u"18991230000000 (UTC)"},
        {36585.0 + Sec(86399), true, u"20000229235959 (UTC)"},
    };
    for (const Case& c : cases) {
        WideString out(u"stale");
        if (c.dateTime) {
            At(c.days).CompactText(out, false);
        } else {
            TimeInterval(c.days).CompactText(out, false);
        }
        EXPECT_EQ(Utf16(out), c.text) << c.days;
    }
    // The interval ignores toLocal.
    WideString local;
    TimeInterval(2.5).CompactText(local, true);
    EXPECT_EQ(Utf16(local), u"000002 120000");
}

TEST(DateTimeTest, FormatTimeWithDirectives) {
    const double t = 0.5 + Sec(3723);  // 13:02:03
    struct Case {
        double days;
        std::u16string format;
        std::u16string text;
    };
    // H, M and S in either case choose hour, minute or second in the order they appear. Letterless
    // directives take hour, minute and second in turn, and a fourth directive gets 0. Other
    // letters come out lower-case. Conversions outside the supported set, unbounded widths and
    // bare percent signs come out as literal text.
    const Case cases[] = {
        {0.5, u"%02H:%02M:%02S", u"12:00:00 (UTC)"},
        {1.75, u"%02H:%02M:%02S", u"18:00:00 (UTC)"},
        {t, u"%02H:%02M:%02S", u"13:02:03 (UTC)"},
        {t, u"%02h:%02m:%02s", u"13:02:03 (UTC)"},
        {t, u"%H.%M", u"13.2 (UTC)"},
        {t, u"%02S-%02M-%02H", u"03-02-13 (UTC)"},  // values follow the letters' order
        {t, u"%02M", u"02 (UTC)"},                  // fewer letters than places
        {t, u"At %02H", u"at 13 (UTC)"},            // other letters come out lower-case
        {t, u"%d:%d:%d", u"13:2:3 (UTC)"},          // no letters: the prepared list
        {t, u"%-4H|", u"13  | (UTC)"},
        {t, u"%02H:%02M:%02S:%02H", u"13:02:03:00 (UTC)"},  // a fourth directive shows 0
        {t, u"100%% %H", u"100% 13 (UTC)"},
        // Hostile formats stay bounded and read no missing argument.
        {t, u"%s", u"3 (UTC)"},
        {t, u"%n", u"%n (UTC)"},
        {t, u"%ls", u"%ld (UTC)"},  // the S is a directive letter too
        {t, u"%p %x %f %*d", u"%p %x %f %*d (UTC)"},
        {t, u"%99999d", u"%99999d (UTC)"},
        {t, u"%", u"% (UTC)"},
        {t, u"%02", u"%02 (UTC)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16(At(c.days).FormatTime(false, WideString(c.format))), c.text)
            << Narrow(WideString(c.format));
    }
}

// A wide field must come out whole, not cut at an internal buffer with a zero unit in it.
TEST(DateTimeTest, FormatTimeWideFieldIsWhole) {
    const double t = 0.5 + Sec(3723);
    // The 999-wide field plus " (UTC)" makes 1005 units with no NUL inside. Precision 200 on the
    // seconds pads 3 to 200 digits, so the text starts with zeros.
    WideString text = At(t).FormatTime(false, WideString(u"%999H"));
    EXPECT_EQ(text.Length(), 999u + 6u);
    EXPECT_EQ(text.FindChar(u'\0'), -1);
    EXPECT_EQ(Utf16(text.Mid(990)), u"       13 (UTC)");

    WideString precise = At(t).FormatTime(false, WideString(u"%.200S"));
    EXPECT_EQ(precise.Length(), 200u + 6u);
    EXPECT_EQ(Utf16(precise.Mid(0, 3)), u"000");
}

TEST(DateTimeTest, FormatDateWithDirectives) {
    const double d = 37816.5;  // 2003-07-14 12:00
    struct Case {
        double days;
        std::u16string format;
        std::u16string text;
    };
    // D, M and Y pick day, month and year. Time letters are not directives here and come out as
    // lower-case text. Date forms carry no " (UTC)" suffix.
    const Case cases[] = {
        {d, u"%02D.%02M.%04Y", u"14.07.2003"},
        {d, u"%02d.%02m.%04y", u"14.07.2003"},
        {d, u"%04Y-%02M-%02D", u"2003-07-14"},
        {367.5, u"%02D.%02M.%04Y", u"01.01.1901"},
        {d, u"%Y", u"2003"},
        {d, u"At %D", u"at 14"},
        {d, u"%D/%M/%Y/%D", u"14/7/2003/0"},
        {d, u"%s %n %ls", u"%s %n %ls"},
        {d, u"%99999d", u"%99999d"},
        {d, u"%H:%S", u"%h:%s"},  // time letters mean nothing in a date
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16(At(c.days).FormatDate(false, WideString(c.format))), c.text)
            << Narrow(WideString(c.format));
    }
}

// The bias is in minutes, with UTC = local + bias: Berlin gives -60 in winter and -120 in summer,
// and EST5EDT gives 300 and 240. Each value uses the offset in force on its own date, not today's.
// Local compact text carries no suffix, so 00:30 UTC on 2024-03-31 shows 01:30 CET, while 01:30
// UTC shows 03:30 CEST.
TEST(DateTimeTest, LocalBiasFollowsTheValuesOwnSeason) {
    const DateTime january = DateTime::FromFields(2024, 1, 15, 12, 0, 0);
    const DateTime july = DateTime::FromFields(2024, 7, 15, 12, 0, 0);
    {
        ScopedTimeZone zone(Berlin());
        EXPECT_EQ(january.LocalBias(), -60);
        EXPECT_EQ(july.LocalBias(), -120);

        WideString text;
        january.CompactText(text, true);
        EXPECT_EQ(Utf16(text), u"20240115130000");
        july.CompactText(text, true);
        EXPECT_EQ(Utf16(text), u"20240715140000");
        EXPECT_EQ(Utf16(july.FormatTime(true, WideString(u"%02H:%02M"))), u"14:00");

        // Either side of the switch to summer time (01:00 UTC on 2024-03-31).
        DateTime before = DateTime::FromFields(2024, 3, 31, 0, 30, 0);
        DateTime after = DateTime::FromFields(2024, 3, 31, 1, 30, 0);
        before.CompactText(text, true);
        EXPECT_EQ(Utf16(text), u"20240331013000");
        after.CompactText(text, true);
        EXPECT_EQ(Utf16(text), u"20240331033000");
    }
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(january.LocalBias(), 0);
        EXPECT_EQ(july.LocalBias(), 0);
    }
    {
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        EXPECT_EQ(january.LocalBias(), 300);
        EXPECT_EQ(july.LocalBias(), 240);
    }
}

// Shifting a value of the first days back by the bias crosses day 0, where the day count's
// negative form runs the time of day the other way.
TEST(DateTimeTest, LocalShiftAcrossDayZero) {
    // EST5 is a fixed five-hour offset. Day 0 at 00:00 becomes 1899-12-29 19:00, and day 1 plus
    // 3600 s, which is 1899-12-31 01:00, becomes 1899-12-30 20:00.
    ScopedTimeZone zone("EST5");
    WideString text;
    DateTime::FromDaysAndSeconds(0, 0).CompactText(text, true);
    EXPECT_EQ(Utf16(text), u"18991229190000");
    DateTime::FromDaysAndSeconds(1, 3600).CompactText(text, true);
    EXPECT_EQ(Utf16(text), u"18991230200000");
    EXPECT_EQ(Utf16(DateTime::FromDaysAndSeconds(0, 0).FormatTime(true, WideString(u"%02H:%02M"))),
              u"19:00");
}

// Follows the order in which the C library picks the time locale: the first non-empty of LC_ALL,
// LC_TIME and LANG decides, and none set means C.
bool TimeLocaleIsC() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            std::string v = value;
            return v == "C" || v == "POSIX" || v == "C.UTF-8" || v == "C.utf8";
        }
    }
    return true;
}

TEST(DateTimeTest, LocaleTexts) {
    const DateTime d = DateTime::FromFields(2003, 7, 14, 9, 5, 7);
    // Without a format the locale's own date and time forms are used. Only the time text carries "
    // (UTC)", and FormatDateTime is the date, a space and the time. The exact texts are checked
    // only when the time locale is C.
    WideString date = d.FormatDate(false);
    WideString time = d.FormatTime(false);
    WideString both = d.FormatDateTime(false);
    EXPECT_FALSE(date.IsEmpty());
    EXPECT_EQ(date.Find(WideString(u"(UTC)")), -1);
    EXPECT_EQ(Utf16(both), Utf16(date) + u" " + Utf16(time));
    ASSERT_GT(time.Length(), 6u);
    EXPECT_EQ(Utf16(time.Mid(-6)), u" (UTC)");
    EXPECT_NE(time.Find(WideString(u"05")), -1);

    {
        ScopedTimeZone zone("UTC");
        // With TZ at UTC the local forms must equal the UTC forms minus their six-unit " (UTC)"
        // suffix.
        WideString local = d.FormatDateTime(true);
        EXPECT_EQ(Utf16(local), Utf16(both.Mid(0, static_cast<long>(both.Length()) - 6)));
        EXPECT_EQ(Utf16(d.FormatTime(true)),
                  Utf16(time.Mid(0, static_cast<long>(time.Length()) - 6)));
    }
    if (TimeLocaleIsC()) {
        EXPECT_EQ(Utf16(date), u"07/14/03");
        EXPECT_EQ(Utf16(both), u"07/14/03 09:05:07 (UTC)");
    }
}

// --- the clock ---

constexpr std::int64_t kMicrosPerSecond = 1000000;

// timegm reads the fields as UTC, so the expected instants do not depend on the machine's TZ.
std::int64_t UnixMicros(int year, int month, int day, int hour, int minute, int second,
                        int micros) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&tm)) * kMicrosPerSecond + micros;
}

TEST(DateTimeTest, NowReadsTheClock) {
    struct Case {
        std::int64_t micros;
        Fields fields;
    };
    // Sub-second microseconds are dropped rather than rounded, so 56.999999 s stays 56, and -1 µs
    // is 23:59:59 on the last day of 1969. Years before 1900 become 1900 with the rest kept, and
    // 29 February is clamped to the 28th because 1900 is not a leap year.
    const Case cases[] = {
        {UnixMicros(2024, 1, 15, 12, 34, 56, 999999), {2024, 1, 15, 12, 34, 56}},
        {UnixMicros(2024, 1, 15, 12, 34, 56, 0), {2024, 1, 15, 12, 34, 56}},
        {UnixMicros(1970, 1, 1, 0, 0, 0, 0), {1970, 1, 1, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        // Years before 1900 become 1900; the rest of the date and the time stay.
        {UnixMicros(1850, 6, 15, 12, 34, 56, 500000), {1900, 6, 15, 12, 34, 56}},
        {UnixMicros(1899, 12, 31, 10, 0, 0, 0), {1900, 12, 31, 10, 0, 0}},
        {UnixMicros(1896, 2, 29, 8, 0, 0, 0), {1900, 2, 28, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        FixedClock clock(c.micros);
        std::string context = std::to_string(c.micros);
        ExpectFields(DateTime::Now(), c.fields, context);
        // A default-constructed DateTime reads the same clock as Now.
        ExpectFields(DateTime(), c.fields, context);
    }
    // Back on the system clock.
    DateTime now;
    EXPECT_GE(now.Year(), 2024u);
}

}  // namespace
}  // namespace farweave
