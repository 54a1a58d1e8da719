/*
 * Maps MonitorSettings and StoredWindowState to named values under the server and monitor keys,
 * and back again. Load reads each value through the backend and keeps what the record already
 * holds when a read fails. It then repairs values outside their ranges. Save writes every value
 * inside one WriteTogether. Position, RefreshRate, Sorting and ColumnWidths are stored as texts
 * that FormatNumbers writes and ScanNumbers reads with the same format strings, so a saved text
 * parses back to the same numbers.
 */
#include "app/SettingsStore.h"

#include <algorithm>
#include <limits>
#include <string>

#include "app/CMonitorCommandLineInfo.h"

namespace farweave {

namespace {

constexpr int kServer = SettingsBackend::kServerKey;
constexpr int kMonitor = SettingsBackend::kMonitorKey;
// Buffer sizes are in bytes with the terminating zero, as ReadText compares them.
constexpr std::size_t kServerBuffer = 256;
constexpr std::size_t kTextBuffer = 1024;
// Load raises any smaller RefreshRate to this value.
constexpr std::uint32_t kMinimumRefreshRate = 5000;
constexpr std::int32_t kDefaultMaxMessages = 250;

// The same string both formats and parses the widths, so the comma and blank layout matches on
// both sides.
constexpr std::string_view kColumnWidthsFormat =
    "%d, %d, %d, %d, %d, %d, %d, %d, %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d";

// The same six characters as isspace in the C locale, used for blanks in formats and before
// numbers.
bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Adds without overflowing: a repaired edge near the limit stops at the limit.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
    // The 64-bit sum cannot overflow; for example, 2147483600 + 200 is clamped to 2147483647.
    std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

WideString FormatNumbers(std::string_view format, const std::int32_t* numbers, int count) {
    std::string out;
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Only "%d" is replaced. Once count numbers are used, any further "%d" is copied as
        // literal text, and a lone '%' is copied as is. For example, "%d, %d" with {3, -1} gives
        // "3, -1".
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next < count) {
            out += std::to_string(numbers[next++]);
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return WideString::FromUtf8(out);
}

}  // namespace

int SettingsStore::ScanNumbers(std::u16string_view text, std::string_view format,
                               std::int32_t* out[], int outCount) {
    std::size_t pos = 0;
    int stored = 0;
    for (std::size_t f = 0; f < format.size(); ++f) {
        char c = format[f];
        // A blank in the format matches any run of white space, including none.
        if (c == ' ') {
            while (pos < text.size() && IsSpace(text[pos])) {
                ++pos;
            }
            continue;
        }
        if (c == '%' && f + 1 < format.size() && format[f + 1] == 'd') {
            ++f;
            // With every slot filled, the rest of the format is not matched.
            if (stored >= outCount) {
                return stored;
            }
            // %d skips leading white space itself, so "10,   20" still matches "%d, %d" and gives
            // 2.
            while (pos < text.size() && IsSpace(text[pos])) {
                ++pos;
            }
            bool negative = false;
            if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
                negative = text[pos] == u'-';
                ++pos;
            }
            // A missing digit ends the scan; this slot and all later ones keep their values.
            if (pos >= text.size() || !IsDigit(text[pos])) {
                return stored;
            }
            // Beyond 32 bits the number stops at the nearest limit.
            constexpr std::int64_t kLimit =
                std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
            std::int64_t value = 0;
            for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
                // The same clamping as for 8-bit text: the limit keeps value * 10 within 64 bits,
                // and only a negative number may reach 2^31 in magnitude.
                value = std::min(value * 10 + (text[pos] - u'0'), kLimit);
            }
            value = negative ? -value : std::min(value, kLimit - 1);
            *out[stored++] = static_cast<std::int32_t>(value);
            continue;
        }
        // Any other format character must appear literally. For example, "10 20" against "%d, %d"
        // stops after 10, because a blank is not a comma, and returns 1.
        if (pos >= text.size() || text[pos] != static_cast<char16_t>(c)) {
            return stored;
        }
        ++pos;
    }
    return stored;
}

WideString SettingsStore::FormatColumnWidths(const StoredWindowState::Widths& widths) {
    return FormatNumbers(kColumnWidthsFormat, widths.data(), static_cast<int>(widths.size()));
}

int SettingsStore::ParseColumnWidths(const WideString& text, StoredWindowState::Widths& widths) {
    // Each slot points into widths, so ScanNumbers writes the parsed widths in place and leaves
    // those after a mismatch unchanged.
    std::int32_t* slots[StoredWindowState::kColumnCount];
    for (std::size_t i = 0; i < widths.size(); ++i) {
        slots[i] = &widths[i];
    }
    return ScanNumbers(text.View(), kColumnWidthsFormat, slots,
                       static_cast<int>(StoredWindowState::kColumnCount));
}

void SettingsStore::Load(MonitorSettings& settings, StoredWindowState& window,
                         const WideString& commandLineServer, std::int32_t commandLinePort) {
    // Server and port: the command line wins, and then the store is not asked.
    if (!commandLineServer.IsEmpty()) {
        settings.ServerAddress = commandLineServer;
        // A command-line port of 0 selects kDefaultBrokerPort; the stored port is not read in this
        // branch.
        settings.WinSockPort = commandLinePort == 0 ? kDefaultBrokerPort : commandLinePort;
    } else {
        WideString server;
        // A failed read leaves ServerAddress as the caller passed it in.
        if (backend_.ReadText(kServer, "ServerAddress", kServerBuffer, server)) {
            settings.ServerAddress = server;
        }
        std::int32_t port = 0;
        settings.WinSockPort =
            backend_.ReadNumber(kServer, "WinSockPort", port) ? port : kDefaultBrokerPort;
    }
    // A port TCP cannot hold would reach the broker as another port: the default stands in.
    if (settings.WinSockPort < 0 || settings.WinSockPort > 65535) {
        settings.WinSockPort = kDefaultBrokerPort;
    }

    WideString text;
    WindowPosition& position = window.position;
    // Reset before parsing, so edges not found in the text keep their default values.
    position = WindowPosition{};
    // ReadText empties text on failure, so the shared text never carries the previous value into
    // the next check.
    backend_.ReadText(kMonitor, "Position", kTextBuffer, text);
    if (!text.IsEmpty()) {
        std::int32_t* edges[] = {&position.left, &position.top, &position.right, &position.bottom};
        ScanNumbers(text.View(), "%d, %d, %d, %d", edges, 4);
    }
    // With top 100 and bottom 50, bottom becomes 300; likewise, a right edge left of left becomes
    // left plus 300.
    if (position.bottom < position.top) {
        position.bottom = SaturatingAdd(position.top, 200);
    }
    if (position.right < position.left) {
        position.right = SaturatingAdd(position.left, 300);
    }

    backend_.ReadText(kMonitor, "RefreshRate", kTextBuffer, text);
    if (!text.IsEmpty()) {
        // Seeded with the current rate and copied back only when one number was read, so a text
        // without digits keeps the rate.
        std::int32_t rate = static_cast<std::int32_t>(settings.RefreshRate);
        std::int32_t* out[] = {&rate};
        if (ScanNumbers(text.View(), "%d", out, 1) == 1) {
            // A negative text wraps through the cast: "-1" becomes 4294967295, which Save writes
            // back as "-1".
            settings.RefreshRate = static_cast<std::uint32_t>(rate);
        }
    }
    // For example, a stored 1000 becomes 5000.
    if (settings.RefreshRate < kMinimumRefreshRate) {
        settings.RefreshRate = kMinimumRefreshRate;
    }

    backend_.ReadText(kMonitor, "Sorting", kTextBuffer, text);
    if (!text.IsEmpty()) {
        std::int32_t* out[] = {&window.sorting.column, &window.sorting.ascending};
        ScanNumbers(text.View(), "%d, %d", out, 2);
    }

    backend_.ReadText(kMonitor, "ColumnWidths", kTextBuffer, text);
    if (!text.IsEmpty()) {
        ParseColumnWidths(text, window.columnWidths);
    }
    // Each width outside 10 to 1000, other than -1, is set to -2: 5 and 1001 become -2, while 10,
    // 1000 and -1 stay.
    for (std::int32_t& width : window.columnWidths) {
        if ((width < 10 || width > 1000) && width != -1) {
            width = -2;
        }
    }

    // ReadNumber sets number to 0 before any failure, so an absent ActiveTab, MaxMessages or
    // AddAtEnd becomes 0 here rather than a leftover value.
    std::int32_t number = 0;
    backend_.ReadNumber(kMonitor, "ActiveTab", number);
    window.activeTab = number;

    backend_.ReadNumber(kMonitor, "MaxMessages", number);
    // A 0, whether stored or absent, selects 250.
    settings.MaxMessages = number == 0 ? kDefaultMaxMessages : number;

    backend_.ReadNumber(kMonitor, "AddAtEnd", number);
    settings.AddAtEnd = number;

    // From here on, a value replaces the record's only when the read succeeds.
    if (backend_.ReadNumber(kMonitor, "DisplayMessages", number)) {
        settings.DisplayMessages = number;
    }
    if (backend_.ReadNumber(kMonitor, "Filtering", number)) {
        // Values outside 0 to 5 fall back to 0.
        settings.Filtering = (number < 0 || number > 5) ? 0 : number;
    }
    if (backend_.ReadNumber(kMonitor, "OutputToFile", number)) {
        settings.OutputToFile = number;
    }
    if (backend_.ReadNumber(kMonitor, "WaitFilter", number)) {
        settings.WaitFilter = number;
    }
    if (backend_.ReadNumber(kMonitor, "RunFilter", number)) {
        settings.RunFilter = number;
    }
    if (backend_.ReadNumber(kMonitor, "CompleteFilter", number)) {
        settings.CompleteFilter = number;
    }
    if (backend_.ReadNumber(kMonitor, "ErrorFilter", number)) {
        settings.ErrorFilter = number;
    }

    backend_.ReadText(kMonitor, "OutputFileName", kTextBuffer, text);
    // An empty stored name keeps the record's name.
    if (!text.IsEmpty()) {
        settings.OutputFileName = text;
    }
}

bool SettingsStore::Save(const MonitorSettings& settings, const StoredWindowState& window,
                         const AsyncFilterStates& filters) {
    // written collects every write's result, so one failed write makes Save return false while the
    // others still run.
    bool written = true;
    // All writes share one update, so the store is written once, after the last of them.
    bool stored = backend_.WriteTogether([&] {
        const WindowPosition& position = window.position;
        const std::int32_t edges[] = {position.left, position.top, position.right, position.bottom};
        written &=
            backend_.WriteText(kMonitor, "Position", FormatNumbers("%d, %d, %d, %d", edges, 4));
        // "%d" of the unsigned rate, as it is read back.
        const std::int32_t rate[] = {static_cast<std::int32_t>(settings.RefreshRate)};
        written &= backend_.WriteText(kMonitor, "RefreshRate", FormatNumbers("%d", rate, 1));
        const std::int32_t sort[] = {window.sorting.column, window.sorting.ascending};
        written &= backend_.WriteText(kMonitor, "Sorting", FormatNumbers("%d, %d", sort, 2));
        written &=
            backend_.WriteText(kMonitor, "ColumnWidths", FormatColumnWidths(window.columnWidths));
        written &= backend_.WriteNumber(kMonitor, "ActiveTab", window.activeTab);
        written &= backend_.WriteNumber(kMonitor, "MaxMessages", settings.MaxMessages);
        written &= backend_.WriteNumber(kMonitor, "AddAtEnd", settings.AddAtEnd);
        written &= backend_.WriteNumber(kMonitor, "DisplayMessages", settings.DisplayMessages);
        written &= backend_.WriteNumber(kMonitor, "Filtering", settings.Filtering);
        written &= backend_.WriteNumber(kMonitor, "OutputToFile", settings.OutputToFile);
        written &= backend_.WriteText(kMonitor, "OutputFileName", settings.OutputFileName);
        // The filter values come from filters, not from the record fields that Load fills, and are
        // stored as 0 or 1.
        written &= backend_.WriteNumber(kMonitor, "WaitFilter", filters.waiting ? 1 : 0);
        written &= backend_.WriteNumber(kMonitor, "RunFilter", filters.running ? 1 : 0);
        written &= backend_.WriteNumber(kMonitor, "CompleteFilter", filters.complete ? 1 : 0);
        written &= backend_.WriteNumber(kMonitor, "ErrorFilter", filters.error ? 1 : 0);
    });
    // False when the update was not stored or any single write failed.
    return stored && written;
}

}  // namespace farweave
