/*
 * Gives the terminal view one interface over four kinds of list page. Each Of factory binds a key
 * function and a tint function that capture the page by reference, as does page_, so a source must
 * not outlive its page. Cell texts, comparisons and most filtering come from the page's shared
 * ListPresentation. The client list alone gets rate columns appended after the page's own columns:
 * their raw numeric values are read from the page, while their headings, texts and filter matches
 * are produced here.
 */
#include "console/TerminalPageSource.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <variant>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/ConsoleSnapshot.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PageCounts.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/RowFilter.h"
#include "presentation/Presentations.h"

namespace farweave {

namespace {

// A debug row gets the error tint from this level up to, but not including,
// DebugMessagePage::kLevels.
constexpr std::uint32_t kErrorLevel = 3;  // error and fatal messages

// In the order of the page's rate columns, as the window heads them.
constexpr std::array<unsigned, ClientListPage::kRateColumns> kRateHeadings = {
    StringId::BytesReadRateHeading, StringId::BytesWrittenRateHeading,
    StringId::PacketsReadRateHeading, StringId::PacketsWrittenRateHeading};

}  // namespace

TerminalPageSource::TerminalPageSource(const ListPage& page, Tab tab,
                                       std::function<std::string(int)> key,
                                       std::function<Tint(int)> tint)
    : page_(page),
      list_(PresentationOf(page)),
      tab_(tab),
      key_(std::move(key)),
      tint_(std::move(tint)) {}

TerminalPageSource TerminalPageSource::Of(const ClientListPage& page) {
    TerminalPageSource source(
        page, Tab::Clients,
        [&page](int row) {
            const ClientRecord* record = page.RowRecord(row);
            // A row without a record gets an empty key, which FindKey never matches.
            return record != nullptr ? std::to_string(record->id) : std::string();
        },
        [](int) { return Tint::None; });
    // The other pages keep zero rate columns, so IsRate is false for them.
    source.rateColumns_ = ClientListPage::kRateColumns;
    return source;
}

TerminalPageSource TerminalPageSource::Of(const DebugMessagePage& page, bool newestAtEnd) {
    TerminalPageSource source(
        page, Tab::Debug,
        [&page](int row) {
            const DebugMessagePage::Message* message = page.RowMessage(row);
            return message != nullptr ? std::to_string(message->sequence) : std::string();
        },
        [&page](int row) {
            std::optional<std::uint32_t> level = page.RowLevel(row);
            // A missing level, or one at or past kLevels, gives no tint.
            return level && *level >= kErrorLevel && *level < DebugMessagePage::kLevels
                       ? Tint::Error
                       : Tint::None;
        });
    // Tells NewestRow whether the newest message is the last row or the first.
    source.newestAtEnd_ = newestAtEnd;
    return source;
}

TerminalPageSource TerminalPageSource::Of(const PeriodicProcessPage& page) {
    return TerminalPageSource(
        page, Tab::Periodic,
        [&page](int row) {
            const PeriodicProcessRecord* record = page.RowRecord(row);
            return record != nullptr ? record->FullPath().ToNarrow() : std::string();
        },
        [&page](int row) {
            const PageCounts::PeriodicFlags flags = PageCounts::PeriodicFlagsOf(page, row);
            // A failed process shows as failed even when it is also disabled or running, and a
            // disabled one as held even when running.
            return flags.failed     ? Tint::Error
                   : flags.disabled ? Tint::Held
                   : flags.running  ? Tint::Active
                                    : Tint::None;
        });
}

TerminalPageSource TerminalPageSource::Of(const AsyncProcessPage& page) {
    return TerminalPageSource(
        page, Tab::Async,
        [&page](int row) {
            const AsyncProcessRecord* record = page.RowRecord(row);
            return record != nullptr ? std::to_string(record->id) : std::string();
        },
        [&page](int row) {
            const AsyncProcessRecord* record = page.RowRecord(row);
            // A row with no record or no known state is left untinted.
            if (record == nullptr || !record->state) {
                return Tint::None;
            }
            switch (*record->state) {
                case AsyncProcessPage::kError:
                    return Tint::Error;
                case AsyncProcessPage::kRunning:
                    return Tint::Active;
                default:
                    return Tint::None;
            }
        });
}

int TerminalPageSource::ColumnCount() const {
    const int own = page_.ColumnCount();
    // A page without its columns yet has none to add to.
    return own == 0 ? 0 : own + rateColumns_;
}

bool TerminalPageSource::IsRate(int column) const {
    const int own = page_.ColumnCount();
    // While the page has no columns, no index counts as a rate.
    return own > 0 && column >= own && column < own + rateColumns_;
}

std::string TerminalPageSource::RateText(int row, int column) const {
    const ListPage::CellValue value = page_.RawValue(row, column);
    const double* rate = std::get_if<double>(&value);
    // A value that is not a double, or is infinite or NaN, shows as an empty cell.
    if (rate == nullptr || !std::isfinite(*rate)) {
        return {};
    }
    // As the window shows a rate: a decimal below 10, whole numbers above.
    char text[32];
    // 3.14 shows as "3.1", 123.6 as "124".
    if (std::abs(*rate) < 10.0) {
        std::snprintf(text, sizeof text, "%.1f", *rate);
    } else {
        std::snprintf(text, sizeof text, "%.0f", std::round(*rate));
    }
    return text;
}

std::string TerminalPageSource::Heading(int column) const {
    if (IsRate(column)) {
        // The column minus the page's own count selects one of the rate headings, 0 to 3.
        return LoadProductString(
                   kRateHeadings[static_cast<std::size_t>(column - page_.ColumnCount())])
            .ToNarrow();
    }
    const ListPage::Column* entry = page_.ColumnAt(column);
    return entry != nullptr ? ConsoleSnapshot::Printable(entry->heading.ToNarrow()) : std::string();
}

bool TerminalPageSource::RightAligned(int column) const {
    if (IsRate(column)) {
        return true;
    }
    const ListPage::Column* entry = page_.ColumnAt(column);
    return entry != nullptr && entry->alignment == ListPage::Alignment::Right;
}

std::string TerminalPageSource::Text(int row, int column) const {
    if (IsRate(column)) {
        // The row is checked here because RateText reads the page's raw value directly.
        return row >= 0 && row < RowCount() ? RateText(row, column) : std::string();
    }
    return ConsoleSnapshot::Printable(list_->Text(row, column));
}

std::string TerminalPageSource::Key(int row) const {
    return row >= 0 && row < RowCount() ? key_(row) : std::string();
}

std::optional<int> TerminalPageSource::FindKey(const std::string& key) const {
    // An empty key (no selection yet, or a row without a record) finds nothing, so Update falls
    // back to the old index.
    if (key.empty()) {
        return std::nullopt;
    }
    // Returns the first row with that key, scanning every row.
    for (int row = 0; row < RowCount(); ++row) {
        if (key_(row) == key) {
            return row;
        }
    }
    return std::nullopt;
}

TerminalPageSource::Tint TerminalPageSource::RowTint(int row) const {
    return row >= 0 && row < RowCount() ? tint_(row) : Tint::None;
}

bool TerminalPageSource::Less(int a, int b, int column) const {
    // A negative comparison means row a sorts before row b.
    return list_->Compare(a, b, column) < 0;
}

bool TerminalPageSource::Matches(const RowFilter& filter, int row) const {
    // Without rate columns or an active filter, the presentation decides alone.
    if (rateColumns_ == 0 || !filter.Active()) {
        return list_->Matches(filter, row);
    }
    // The rates are numbers: a filter with a letter passes them by, as in the window.
    auto rateMatches = [&](int column) {
        // A filter that cannot match numbers skips the rates altogether.
        return ListPresentation::NumbersCanMatch(filter) && filter.Matches(RateText(row, column));
    };
    if (filter.Column() != RowFilter::kAllColumns) {
        // A filter on one column reads only that column: a rate column by its shown text, any
        // other through the presentation.
        return IsRate(filter.Column()) ? rateMatches(filter.Column()) : list_->Matches(filter, row);
    }
    if (list_->Matches(filter, row)) {
        return true;
    }
    // Across all columns, a row passes if its own columns or any one rate matches.
    for (int column = page_.ColumnCount(); column < ColumnCount(); ++column) {
        if (rateMatches(column)) {
            return true;
        }
    }
    return false;
}

std::optional<int> TerminalPageSource::NewestRow() const {
    if (tab_ != Tab::Debug || RowCount() == 0) {
        return std::nullopt;
    }
    // The newest message is the last row when messages are kept in arrival order, otherwise the
    // first.
    return newestAtEnd_ ? RowCount() - 1 : 0;
}

}  // namespace farweave
