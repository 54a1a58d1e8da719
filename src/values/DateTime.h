#pragma once

#include <cstdint>
#include <functional>

#include "values/WideString.h"

namespace farweave {

// Calendar breakdown, in the order of the 16-byte record the client list stores.
struct TimeFields {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;  // 0 = Sunday
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// A length of time in days, normalised to whole seconds; -1.0 exactly means empty.
class TimeInterval {
  public:
    static constexpr double kEmpty = -1.0;

    TimeInterval() = default;
    explicit TimeInterval(double days);
    virtual ~TimeInterval() = default;
    TimeInterval(const TimeInterval&) = default;
    TimeInterval& operator=(const TimeInterval&) = default;

    virtual bool IsEqual(const TimeInterval& other) const;
    virtual bool IsLess(const TimeInterval& other) const;
    virtual bool IsGreater(const TimeInterval& other) const;
    virtual bool IsGreaterOrEqual(const TimeInterval& other) const;
    virtual bool IsLessOrEqual(const TimeInterval& other) const;
    virtual bool Assign(const TimeInterval& other);
    virtual bool IsZero() const { return value_ == 0.0; }
    virtual void CompactText(WideString& out, bool toLocal) const;
    virtual bool IsEmpty() const { return value_ == kEmpty; }
    virtual void SetEmpty() { value_ = kEmpty; }

    double DayCount() const { return value_; }
    std::int32_t WholeDays() const;
    int SecondsOfDay() const;
    int Hours() const { return SecondsOfDay() / 3600; }
    int Minutes() const { return (SecondsOfDay() % 3600) / 60; }
    int Seconds() const { return SecondsOfDay() % 60; }

  protected:
    void SetValue(double days);  // sets and normalises
    double value_ = 0.0;
};

// Rounds a day count to whole seconds (a remainder of exactly half a second rounds down).
double NormaliseDays(double days);
// Whole day number and second of that day, the count first kept inside the calendar, the
// fraction taken by its absolute value as the day count's negative form requires.
void SplitDayCount(double days, std::int64_t& day, std::int64_t& second);

// A point in time in OLE Automation date form (days since 1899-12-30), always UTC.
class DateTime : public TimeInterval {
  public:
    // The latest representable value, 9999-12-31 23:59:59.
    static constexpr double kMaxDayCount = 2958465.0 + 86399.0 / 86400.0;

    DateTime();  // Now
    DateTime(const DateTime&) = default;
    DateTime& operator=(const DateTime&) = default;

    static DateTime Now();
    static DateTime FromDaysAndSeconds(std::uint32_t days, std::uint32_t seconds);
    static DateTime FromFields(unsigned year, unsigned month, unsigned day, unsigned hour,
                               unsigned minute, unsigned second);
    static DateTime FromFields(const TimeFields& fields);
    static DateTime FromDayCount(double days);
    static DateTime FromUnixSeconds(std::int64_t seconds);

    void CompactText(WideString& out, bool toLocal) const override;

    TimeFields ToFields() const;
    unsigned Year() const { return ToFields().year; }
    unsigned Month() const { return ToFields().month; }
    unsigned Day() const { return ToFields().day; }
    std::int64_t ToUnixSeconds() const;

    WideString FormatDate(bool toLocal, const WideString& format = WideString()) const;
    WideString FormatTime(bool toLocal, const WideString& format = WideString()) const;
    WideString FormatDateTime(bool toLocal) const;

    // UTC = local time + bias, in minutes, for the offset in force at this value's instant.
    int LocalBias() const;

  private:
    struct Raw {};
    DateTime(Raw, double days);
    DateTime LocalCopy(bool toLocal) const;
};

// The clock the system reads; tests replace it with a fixed one.
using UtcClock = std::function<std::int64_t()>;  // microseconds since 1970-01-01 UTC
void SetUtcClock(UtcClock clock);                // an empty function restores the system clock
std::int64_t CurrentUtcMicros();

}  // namespace farweave
