#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

#include "pages/ListPage.h"

namespace farweave {

// How the lists show numbers and times, beyond the texts the pages make: the locale's
// thousands separators on counters, bytes in units (KiB, MiB, ...), and times as the locale
// gives them (the pages' own texts), as ISO 8601, or as ISO 8601 with milliseconds for the
// debug messages' arrival. Only what the window shows changes: the pages' texts, the debug
// output file and the exports keep their formats.
class ValueFormat {
  public:
    enum class Times : std::int32_t { Locale = 0, Iso = 1, IsoMilliseconds = 2 };
    struct Options {
        bool separators = false;
        bool byteUnits = false;
        Times times = Times::Locale;
        bool operator==(const Options&) const = default;
    };

    // As stored: bit 0 separators, bit 1 byte units, bits 2-3 the times.
    static std::int32_t Pack(const Options& options);
    static Options Unpack(std::int32_t packed);

    // The text of a cell under the options; none where the page's own text stands.
    static std::optional<QString> CellText(const ListPage& page, int row, int column,
                                           const Options& options);
    // "1.5 MiB"; below 1 KiB the bytes themselves.
    static QString ByteText(double bytes);
    // "just now", "42 s ago", "5 min ago", "3 h ago", "2 days ago"; "in 5 min" for a time ahead.
    static QString RelativeText(const DateTime& time, const QDateTime& now);
};

}  // namespace farweave
