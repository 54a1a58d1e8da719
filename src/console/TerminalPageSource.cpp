#include "console/TerminalPageSource.h"

#include <variant>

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

constexpr std::uint32_t kErrorLevel = 3;  // error and fatal messages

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
    return TerminalPageSource(
        page, Tab::Clients,
        [&page](int row) {
            const ClientRecord* record = page.RowRecord(row);
            return record != nullptr ? std::to_string(record->id) : std::string();
        },
        [](int) { return Tint::None; });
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
            return level && *level >= kErrorLevel && *level < DebugMessagePage::kLevels
                       ? Tint::Error
                       : Tint::None;
        });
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

std::string TerminalPageSource::Heading(int column) const {
    const ListPage::Column* entry = page_.ColumnAt(column);
    return entry != nullptr ? ConsoleSnapshot::Printable(entry->heading.ToNarrow()) : std::string();
}

bool TerminalPageSource::RightAligned(int column) const {
    const ListPage::Column* entry = page_.ColumnAt(column);
    return entry != nullptr && entry->alignment == ListPage::Alignment::Right;
}

std::string TerminalPageSource::Text(int row, int column) const {
    return ConsoleSnapshot::Printable(list_->Text(row, column));
}

std::string TerminalPageSource::Key(int row) const {
    return row >= 0 && row < RowCount() ? key_(row) : std::string();
}

std::optional<int> TerminalPageSource::FindKey(const std::string& key) const {
    if (key.empty()) {
        return std::nullopt;
    }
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
    return list_->Compare(a, b, column) < 0;
}

bool TerminalPageSource::Matches(const RowFilter& filter, int row) const {
    return list_->Matches(filter, row);
}

std::optional<int> TerminalPageSource::NewestRow() const {
    if (tab_ != Tab::Debug || RowCount() == 0) {
        return std::nullopt;
    }
    return newestAtEnd_ ? RowCount() - 1 : 0;
}

}  // namespace farweave
