#include "ui/ValueFormat.h"

#include <QLocale>

#include <cmath>

#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"

namespace farweave {

namespace {

bool IsByteColumn(int column) {
    return column == ClientListPage::kBytesReadColumn ||
           column == ClientListPage::kBytesWrittenColumn;
}

bool IsCounterColumn(int column) {
    return column >= ClientListPage::kPacketsReadColumn && column <= ClientListPage::kLocksColumn;
}

QDateTime ToQDateTime(const DateTime& time, bool withMilliseconds) {
    qint64 milliseconds = static_cast<qint64>(time.ToUnixSeconds()) * 1000;
    if (withMilliseconds) {
        milliseconds += time.ToFields().milliseconds;
    }
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
}

}  // namespace

std::int32_t ValueFormat::Pack(const Options& options) {
    return (options.separators ? 1 : 0) | (options.byteUnits ? 2 : 0) |
           (static_cast<std::int32_t>(options.times) << 2);
}

ValueFormat::Options ValueFormat::Unpack(std::int32_t packed) {
    Options options;
    options.separators = (packed & 1) != 0;
    options.byteUnits = (packed & 2) != 0;
    const std::int32_t times = (packed >> 2) & 3;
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
        return locale.toString(std::isfinite(bytes) ? bytes : 0.0, 'f', 0) + QStringLiteral(" B");
    }
    double scaled = bytes;
    std::size_t unit = 0;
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
    QString amount;
    if (span < 5) {
        return QStringLiteral("just now");
    } else if (span < 60) {
        amount = QStringLiteral("%1 s").arg(span);
    } else if (span < 3600) {
        amount = QStringLiteral("%1 min").arg(span / 60);
    } else if (span < 2 * 86400) {
        amount = QStringLiteral("%1 h").arg(span / 3600);
    } else {
        amount = QStringLiteral("%1 days").arg(span / 86400);
    }
    return seconds >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

}  // namespace farweave
