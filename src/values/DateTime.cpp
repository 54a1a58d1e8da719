/*
 * Keeps a date and time as a double day count from 1899-12-30: the whole part is the day and the
 * fraction is the time of day. It converts this count to and from Unix seconds and calendar fields
 * through the civil day functions. The current time comes from the system clock unless SetUtcClock
 * has installed a replacement, which a mutex guards. Text comes either from the user's LC_TIME or
 * from a format whose letters are rewritten into %d directives. Local time is reached by shifting
 * a copy by the zone's bias.
 */
#include "values/DateTime.h"

#include <locale.h>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <string>

namespace farweave {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from 1899-12-30 (day 0 of the day count) to 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25569;

// clockOverride is read and written only under clockMutex, in SetUtcClock and CurrentUtcMicros.
std::mutex clockMutex;
UtcClock clockOverride;

// Proleptic Gregorian day numbers relative to 1970-01-01.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the previous year, so each year runs from
    // March and a leap day falls at its end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March: 1 March gives 0, and 1 January (m + 9 = 10) gives (1530
    // + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 146097 days (400 years). 719468 moves the origin to 1970-01-01, which comes out as
    // y = 1969, era 4 and doe 135080, so 4 × 146097 + 135080 − 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) {
        return 29;
    }
    // month must be 1 to 12; FromFields clamps it before calling.
    return kLengths[month - 1];
}

// Keeps calendar arithmetic inside what the day count can express.
double ClampForCalendar(double days) {
    if (!std::isfinite(days)) {
        return 0.0;
    }
    if (days > DateTime::kMaxDayCount) {
        return DateTime::kMaxDayCount;
    }
    if (days < -657434.0) {  // 0100-01-01, the earliest date of the day count
        return -657434.0;
    }
    return days;
}

// Before day 0 the whole part counts days back while the fraction still runs forward through
// the day (-1.25 is 1899-12-29 06:00), so plain subtraction there moves the time the wrong way.
// The shift is done on a straight time line and turned back into the day count's form.
double ShiftDayCount(double days, double delta) {
    // For example, −1.25 shifted by +0.5 (12 hours): the line value is −1 + 0.25 = −0.75. Adding
    // 0.5 gives −0.25, which turns back into −1 − 0.75 = −1.75, the same day at 18:00.
    double whole = std::trunc(days);
    double line = days >= 0 ? days : whole + std::fabs(days - whole);
    line += delta;
    if (line >= 0) {
        return line;
    }
    double day = std::floor(line);
    return day - (line - day);
}

// The formatter of the directive scheme: only %[flags][width][.precision]d (after the letter
// rewrite) and %% are honoured, so a caller's format can never reach for an argument that is
// not there; anything else is copied as it stands.
WideString FormatDirectives(const std::u16string& format, const int (&values)[3]) {
    std::wstring out;
    // next counts the directives seen, which picks the value each one takes.
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%') {
            out.push_back(static_cast<wchar_t>(c));
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::string spec = "%";
        while (j < format.size() && (format[j] == u'-' || format[j] == u'+' || format[j] == u' ' ||
                                     format[j] == u'0' || format[j] == u'#')) {
            spec.push_back(static_cast<char>(format[j++]));
        }
        std::size_t digits = 0;
        // At most three width digits are taken. A fourth digit ends the spec, so "%1234d" is not
        // treated as a directive and comes out unchanged as text.
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && digits < 3) {
            spec.push_back(static_cast<char>(format[j++]));
            ++digits;
        }
        if (j < format.size() && format[j] == u'.') {
            spec.push_back('.');
            ++j;
            digits = 0;
            while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && digits < 3) {
                spec.push_back(static_cast<char>(format[j++]));
                ++digits;
            }
        }
        if (j < format.size() && (format[j] == u'd' || format[j] == u'i' || format[j] == u'u')) {
            spec.push_back('d');
            // A directive past the third has no value of its own; it shows 0.
            int value = next < 3 ? values[next] : 0;
            ++next;
            // Width and precision have at most three digits, so a field is under 2000 chars.
            int n = std::snprintf(nullptr, 0, spec.c_str(), value);
            // The first snprintf call only measures the field. A negative result or an empty field
            // appends nothing.
            if (n > 0) {
                std::string field(static_cast<std::size_t>(n) + 1, '\0');
                std::snprintf(field.data(), field.size(), spec.c_str(), value);
                out.append(field.begin(), field.begin() + n);
            }
            i = j;
        } else {
            // An unknown letter, or a format that ends after %, copies the %, and the characters
            // after it follow as plain text. For example, "%x" stays "%x".
            out.push_back(L'%');
        }
    }
    return WideString::FromWide(out);
}

// Upper-case, place the values in letter order, rewrite the letters to d, lower-case.
WideString ApplyDirectiveScheme(const WideString& format, const char16_t (&letters)[3],
                                const int (&prepared)[3]) {
    int values[3] = {prepared[0], prepared[1], prepared[2]};
    // Upper-casing lets letters match in either case. Each match takes the value of its letter in
    // the order the matches appear, so "%y-%m-%d" in FormatDate yields year, month, day. Only the
    // first three matches get placed.
    std::u16string text = format.Uppered().Text();
    std::size_t place = 0;
    for (char16_t& c : text) {
        for (int k = 0; k < 3; ++k) {
            if (c == letters[k]) {
                if (place < 3) {
                    values[place] = prepared[k];
                }
                ++place;
                c = u'D';
                break;
            }
        }
    }
    WideString rewritten(text);
    // Lower-casing turns the rewritten D into the d that FormatDirectives honours. The literal
    // text of the format comes out in lower case too.
    rewritten.ToLower();
    return FormatDirectives(rewritten.Text(), values);
}

locale_t UserTimeLocale() {
    // The user's LC_TIME, without touching the process locale the workers share.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) {
            l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
        }
        return l;
    }();
    return locale;
}

WideString LocaleText(const TimeFields& fields, const wchar_t* directive) {
    std::tm tm{};
    tm.tm_year = fields.year - 1900;
    tm.tm_mon = fields.month - 1;
    tm.tm_mday = fields.day;
    tm.tm_hour = fields.hour;
    tm.tm_min = fields.minute;
    tm.tm_sec = fields.second;
    tm.tm_wday = fields.dayOfWeek;
    tm.tm_isdst = -1;
    wchar_t buffer[256];
    std::size_t n =
        wcsftime_l(buffer, sizeof buffer / sizeof buffer[0], directive, &tm, UserTimeLocale());
    return WideString::FromWide(std::wstring_view(buffer, n));
}

}  // namespace

void SetUtcClock(UtcClock clock) {
    std::lock_guard<std::mutex> lock(clockMutex);
    // An empty clock makes CurrentUtcMicros fall back to the system clock.
    clockOverride = std::move(clock);
}

std::int64_t CurrentUtcMicros() {
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        if (clockOverride) {
            // The override runs with clockMutex held, so it must not call SetUtcClock or
            // CurrentUtcMicros; either would lock the same mutex again.
            return clockOverride();
        }
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double NormaliseDays(double days) {
    if (!std::isfinite(days)) {
        return 0.0;
    }
    double whole = std::trunc(days);
    double seconds = (days - whole) * kSecondsPerDay;
    double wholeSeconds = std::trunc(seconds);
    double remainder = seconds - wholeSeconds;
    if (remainder == 0.0) {
        return days;
    }
    // Round to the nearer second, away from the whole part's sign only past one half.
    double carry = std::fabs(remainder) > 0.5 ? (remainder > 0 ? 1.0 : -1.0) : 0.0;
    return whole + (wholeSeconds + carry) / kSecondsPerDay;
}

void SplitDayCount(double days, std::int64_t& day, std::int64_t& second) {
    days = ClampForCalendar(days);
    double whole = std::trunc(days);
    // The fraction is taken by absolute value, so a negative count's time of day runs forward, as
    // it does in the day count.
    double fraction = std::fabs(days - whole);
    day = static_cast<std::int64_t>(whole);
    second = std::llround(fraction * kSecondsPerDay);
    // Rounding can reach a full day. For example, 2.9999999 gives llround(86399.99) = 86400, which
    // becomes second 0 of day 3.
    if (second >= 86400) {
        second -= 86400;
        day += 1;
    }
}

TimeInterval::TimeInterval(double days) {
    SetValue(days);
}

void TimeInterval::SetValue(double days) {
    value_ = NormaliseDays(days);
}

bool TimeInterval::IsEqual(const TimeInterval& other) const {
    // Two empty intervals are equal; an empty one never equals a set one.
    if (IsEmpty() || other.IsEmpty()) {
        return IsEmpty() && other.IsEmpty();
    }
    return value_ == other.value_;
}

bool TimeInterval::IsLess(const TimeInterval& other) const {
    if (IsEmpty()) {
        return !other.IsEmpty();
    }
    return !other.IsEmpty() && value_ < other.value_;
}

bool TimeInterval::IsGreater(const TimeInterval& other) const {
    if (!IsEmpty() && other.IsEmpty()) {
        return true;
    }
    return !IsEmpty() && !other.IsEmpty() && value_ > other.value_;
}

bool TimeInterval::IsGreaterOrEqual(const TimeInterval& other) const {
    if (other.IsEmpty()) {
        return true;
    }
    return !IsEmpty() && value_ >= other.value_;
}

bool TimeInterval::IsLessOrEqual(const TimeInterval& other) const {
    if (IsEmpty()) {
        return true;
    }
    return !other.IsEmpty() && value_ <= other.value_;
}

bool TimeInterval::Assign(const TimeInterval& other) {
    if (other.IsEmpty()) {
        SetEmpty();
    } else if (&other != this) {
        SetValue(other.value_);
    }
    return true;
}

std::int32_t TimeInterval::WholeDays() const {
    double whole = std::trunc(value_);
    // Written with ! so that NaN also fails the test and gives INT32_MIN. Wholes beyond either
    // limit clamp to INT32_MIN or INT32_MAX.
    if (!(whole > -2147483648.0)) {
        return INT32_MIN;
    }
    if (!(whole < 2147483647.0)) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(whole);
}

int TimeInterval::SecondsOfDay() const {
    if (!std::isfinite(value_)) {
        return 0;
    }
    // The part of a day by its absolute value: a negative length shows its time of day too.
    double fraction = std::fabs(value_ - std::trunc(value_));
    return static_cast<int>(std::floor(fraction * kSecondsPerDay + 0.5));
}

void TimeInterval::CompactText(WideString& out, bool /*toLocal*/) const {
    std::int32_t days = WholeDays();
    // Non-zero days come before the time as a zero-padded field six wide. toLocal has no effect on
    // an interval.
    if (days != 0) {
        out.Format(L"%06ld %02u%02u%02u", static_cast<long>(days), Hours(), Minutes(), Seconds());
    } else {
        out.Format(L"%02u%02u%02u", Hours(), Minutes(), Seconds());
    }
}

DateTime::DateTime() : DateTime(Now()) {}

DateTime::DateTime(Raw, double days) {
    SetValue(days);
}

DateTime DateTime::Now() {
    std::int64_t micros = CurrentUtcMicros();
    std::int64_t seconds = micros / 1000000;
    // Integer division truncates toward zero, so a negative count with a remainder is stepped
    // down: −1,500,000 µs gives −1 second, then −2.
    if (micros < 0 && micros % 1000000 != 0) {
        --seconds;  // milliseconds are dropped, so go down to the whole second
    }
    std::int64_t day = seconds / 86400;
    std::int64_t second = seconds % 86400;
    if (second < 0) {
        second += 86400;
        --day;
    }
    std::int64_t year;
    unsigned month;
    unsigned dayOfMonth;
    CivilFromDays(day, year, month, dayOfMonth);
    // FromFields would give day 0 for such a year, so it gets year 1900 with the clock's month,
    // day and time. A 29 February becomes 28 February, because 1900 is no leap year.
    if (year < 1900) {
        // Only the year is replaced; the clock's date and time of day stay.
        return FromFields(1900, month, dayOfMonth, static_cast<unsigned>(second / 3600),
                          static_cast<unsigned>(second % 3600 / 60),
                          static_cast<unsigned>(second % 60));
    }
    return FromUnixSeconds(seconds);
}

DateTime DateTime::FromUnixSeconds(std::int64_t seconds) {
    std::int64_t day = seconds / 86400;
    std::int64_t second = seconds % 86400;
    if (second < 0) {
        second += 86400;
        --day;
    }
    // Unix second 0 gives 25569.0, and 43200 gives 25569.5. Counts that fall below day 0 are
    // raised to 0.
    double days = static_cast<double>(day + kUnixEpochDay) + second / kSecondsPerDay;
    return DateTime(Raw{}, days < 0 ? 0.0 : days);
}

DateTime DateTime::FromDaysAndSeconds(std::uint32_t days, std::uint32_t seconds) {
    // Seconds past a day spill into the following days: 90000 seconds add about 1.0417 days. No
    // clamping is done.
    return DateTime(Raw{}, days + seconds / kSecondsPerDay);
}

DateTime DateTime::FromFields(unsigned year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second) {
    // Years up to 1899 give day 0. Other fields are clamped, not rejected: month 0 becomes 1,
    // month 13 becomes 12, day 31 of month 4 becomes 30, and hour 25 becomes 23.
    if (year <= 1899) {
        return DateTime(Raw{}, 0.0);
    }
    if (year > 9999) {
        year = 9999;  // the day count ends with 9999
    }
    month = month == 0 ? 1 : (month > 12 ? 12 : month);
    day = day == 0 ? 1 : day;
    unsigned length = DaysInMonth(year, month);
    if (day > length) {
        day = length;
    }
    hour = hour > 23 ? 23 : hour;
    minute = minute > 59 ? 59 : minute;
    second = second > 59 ? 59 : second;
    std::int64_t days = DaysFromCivil(year, month, day) + kUnixEpochDay;
    return DateTime(
        Raw{}, static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / kSecondsPerDay);
}

DateTime DateTime::FromFields(const TimeFields& fields) {
    return FromFields(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                      fields.second);
}

DateTime DateTime::FromDayCount(double days) {
    // A NaN or a count past year 9999 has no calendar form; keep it bounded.
    if (!std::isfinite(days) || days < 0) {
        // Negative counts, NaN and −infinity give 0; +infinity gives kMaxDayCount.
        return DateTime(Raw{}, days == INFINITY ? kMaxDayCount : 0.0);
    }
    return DateTime(Raw{}, days > kMaxDayCount ? kMaxDayCount : days);
}

TimeFields DateTime::ToFields() const {
    std::int64_t day;
    std::int64_t second;
    SplitDayCount(value_, day, second);
    std::int64_t year;
    unsigned month;
    unsigned dayOfMonth;
    std::int64_t unixDay = day - kUnixEpochDay;
    CivilFromDays(unixDay, year, month, dayOfMonth);
    TimeFields fields;
    fields.year = static_cast<std::uint16_t>(year);
    fields.month = static_cast<std::uint16_t>(month);
    fields.day = static_cast<std::uint16_t>(dayOfMonth);
    // Unix day 0 gives 4, so 0 stands for Sunday, as in tm_wday. Negative days are brought back
    // into the range 0 to 6.
    std::int64_t weekday = (unixDay + 4) % 7;  // 1970-01-01 was a Thursday
    fields.dayOfWeek = static_cast<std::uint16_t>(weekday < 0 ? weekday + 7 : weekday);
    fields.hour = static_cast<std::uint16_t>(second / 3600);
    fields.minute = static_cast<std::uint16_t>((second % 3600) / 60);
    fields.second = static_cast<std::uint16_t>(second % 60);
    fields.milliseconds = 0;
    return fields;
}

std::int64_t DateTime::ToUnixSeconds() const {
    std::int64_t day;
    std::int64_t second;
    SplitDayCount(value_, day, second);
    return (day - kUnixEpochDay) * 86400 + second;
}

int DateTime::LocalBias() const {
    std::time_t t = static_cast<std::time_t>(ToUnixSeconds());
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    // tm_gmtoff is in seconds east of UTC. The bias is the minutes to add to local time to get
    // UTC, so UTC+2 gives −120. A failed conversion gives 0.
    return static_cast<int>(-local.tm_gmtoff / 60);
}

DateTime DateTime::LocalCopy(bool toLocal) const {
    DateTime copy = *this;
    if (toLocal && !IsEmpty()) {
        // A bias of −120 shifts by +120/1440 ≈ +0.0833 days, two hours later. ShiftDayCount keeps
        // the shift correct for counts before day 0. An empty value is copied unchanged.
        copy.SetValue(ShiftDayCount(value_, -LocalBias() / 1440.0));
    }
    return copy;
}

void DateTime::CompactText(WideString& out, bool toLocal) const {
    TimeFields f = LocalCopy(toLocal).ToFields();
    // Fourteen digits, from year to second, followed by " (UTC)" when the time was not moved to
    // local time.
    out.Format(L"%04u%02u%02u%02u%02u%02u", f.year, f.month, f.day, f.hour, f.minute, f.second);
    if (!toLocal) {
        out.Append(WideString(u" (UTC)"));
    }
}

WideString DateTime::FormatDate(bool toLocal, const WideString& format) const {
    DateTime copy = LocalCopy(toLocal);
    if (format.IsEmpty()) {
        return LocaleText(copy.ToFields(), L"%x");
    }
    TimeFields f = copy.ToFields();
    // Given in letter order D, M, Y; ApplyDirectiveScheme reorders them to match the order the
    // format names them.
    const int prepared[3] = {f.day, f.month, f.year};
    return ApplyDirectiveScheme(format, {u'D', u'M', u'Y'}, prepared);
}

WideString DateTime::FormatTime(bool toLocal, const WideString& format) const {
    DateTime copy = LocalCopy(toLocal);
    WideString text;
    if (format.IsEmpty()) {
        text = LocaleText(copy.ToFields(), L"%X");
    } else {
        const int prepared[3] = {copy.Hours(), copy.Minutes(), copy.Seconds()};
        text = ApplyDirectiveScheme(format, {u'H', u'M', u'S'}, prepared);
    }
    if (!toLocal) {
        text.Append(WideString(u" (UTC)"));
    }
    return text;
}

WideString DateTime::FormatDateTime(bool toLocal) const {
    // Only FormatTime adds " (UTC)", so with toLocal false the marker appears once, at the end.
    WideString text = FormatDate(toLocal);
    text.AppendChar(u' ');
    text.Append(FormatTime(toLocal));
    return text;
}

}  // namespace farweave
