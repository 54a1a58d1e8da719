/*
 * Works out the window's own text for a list cell from a page's raw value and a set of display
 * options, and packs those options into one stored integer. CellText returns nothing, so the
 * page's text stands, in these cases: default options, unhandled value kinds, pages that are not
 * client lists, and columns outside the counter range. Otherwise, times go through ToQDateTime and
 * counters go through ByteText or the locale.
 */
#include "ui/ValueFormat.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/ProductTexts.h"
#include "app/StringId.h"

#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/QtText.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

QString Text(unsigned id, const WideString& argument) {
    return ToQ(FormatText(LoadProductString(id), argument));
}

bool IsByteColumn(int column) {
    return column == ClientListPage::kBytesReadColumn ||
           column == ClientListPage::kBytesWrittenColumn;
}

bool IsCounterColumn(int column) {
    return column >= ClientListPage::kPacketsReadColumn && column <= ClientListPage::kLocksColumn;
}

QDateTime ToQDateTime(const DateTime& time, bool withMilliseconds) {
    // Whole Unix seconds are scaled to milliseconds. Qt::LocalTime then shows that instant in the
    // local zone.
    qint64 milliseconds = static_cast<qint64>(time.ToUnixSeconds()) * 1000;
    if (withMilliseconds) {
        milliseconds += time.ToFields().milliseconds;
    }
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
}

}  // namespace

std::int32_t ValueFormat::Pack(const Options& options) {
    // For example, separators on, byte units off and times Iso give 1 | 0 | (1 << 2) = 5.
    return (options.separators ? 1 : 0) | (options.byteUnits ? 2 : 0) |
           (static_cast<std::int32_t>(options.times) << 2);
}

ValueFormat::Options ValueFormat::Unpack(std::int32_t packed) {
    Options options;
    options.separators = (packed & 1) != 0;
    options.byteUnits = (packed & 2) != 0;
    const std::int32_t times = (packed >> 2) & 3;
    // The two time bits can hold 3, which has no Times value and falls back to Locale. Bits above
    // bit 3 are ignored.
    options.times = times <= 2 ? static_cast<Times>(times) : Times::Locale;
    return options;
}

std::optional<QString> ValueFormat::CellText(const ListPage& page, int row, int column,
                                             const Options& options) {
    if (options == Options{}) {
        return std::nullopt;
    }
    const ListPage::CellValue value = page.RawValue(row, column);
    if (const auto* time = std::get_if<DateTime>(&value)) {
        if (options.times == Times::Locale || time->IsEmpty()) {
            return std::nullopt;
        }
        // Milliseconds where they are kept: the arrival of a debug message.
        const bool milliseconds = options.times == Times::IsoMilliseconds &&
                                  dynamic_cast<const DebugMessagePage*>(&page) != nullptr;
        QDateTime local = ToQDateTime(*time, milliseconds);
        return local.toString(milliseconds ? Qt::ISODateWithMs : Qt::ISODate);
    }
    const auto* number = std::get_if<std::int64_t>(&value);
    if (number == nullptr || dynamic_cast<const ClientListPage*>(&page) == nullptr ||
        !IsCounterColumn(column)) {
        return std::nullopt;
    }
    // A byte column reaches this check only if it also lies in the counter range. With byte units
    // off, it takes the separators path like any other counter.
    if (options.byteUnits && IsByteColumn(column)) {
        return ByteText(static_cast<double>(*number));
    }
    if (options.separators) {
        return QLocale().toString(static_cast<qlonglong>(*number));
    }
    return std::nullopt;
}

QString ValueFormat::ByteText(double bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    QLocale locale;
    if (!std::isfinite(bytes) || std::abs(bytes) < 1024.0) {
        return Text(StringId::ByteCount,
                    FromQ(locale.toString(std::isfinite(bytes) ? bytes : 0.0, 'f', 0)));
    }
    double scaled = bytes;
    std::size_t unit = 0;
    // Divides once for KiB, then once more for each larger unit while the value stays at or above
    // 1024; past TiB it stays in TiB. For example, 5,000,000 bytes become 4882.8 KiB, then 4.77
    // MiB, shown as "4.8 MiB". Values under 10 keep one decimal.
    for (scaled /= 1024.0; std::abs(scaled) >= 1024.0 && unit + 1 < std::size(kUnits);
         scaled /= 1024.0) {
        ++unit;
    }
    return locale.toString(scaled, 'f', std::abs(scaled) < 10.0 ? 1 : 0) + QLatin1Char(' ') +
           QLatin1String(kUnits[unit]);
}

QString ValueFormat::RelativeText(const DateTime& time, const QDateTime& now) {
    const qint64 seconds = ToQDateTime(time, false).secsTo(now);
    const qint64 span = std::abs(seconds);
    WideString amount;
    // seconds is positive when the time lies before now, so it reads as "ago". Spans are
    // truncated: 119 s gives 1 min. Spans under two days are shown in hours, so 40 hours stays "40
    // h".
    if (span < 5) {
        return ToQ(LoadProductString(StringId::JustNow));
    } else if (span < 60) {
        amount = FormatText(LoadProductString(StringId::SecondsSpan), static_cast<int>(span));
    } else if (span < 3600) {
        amount = FormatText(LoadProductString(StringId::MinutesSpan), static_cast<int>(span / 60));
    } else if (span < 2 * 86400) {
        amount = FormatText(LoadProductString(StringId::HoursSpan), static_cast<int>(span / 3600));
    } else {
        // Days as an int: a time some 5.8 million years away is no time a broker sends.
        amount = FormatText(LoadProductString(StringId::DaysSpan),
                            static_cast<int>(std::min<qint64>(span / 86400, INT_MAX)));
    }
    return Text(seconds >= 0 ? StringId::TimeAgo : StringId::TimeAhead, amount);
}

}  // namespace farweave
