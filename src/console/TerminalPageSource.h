#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pages/ListPage.h"
#include "presentation/ListPresentation.h"
#include "session/Tab.h"

namespace farweave {

class AsyncProcessPage;
class ClientListPage;
class DebugMessagePage;
class PeriodicProcessPage;
class RowFilter;

// The one place the terminal view reads a page: its columns, each row's cell texts (safe to
// print), the key that follows a row across refreshes, its tint and its order under a sort.
class TerminalPageSource {
  public:
    enum class Tint { None, Error, Held, Active };

    static TerminalPageSource Of(const ClientListPage& page);
    static TerminalPageSource Of(const DebugMessagePage& page, bool newestAtEnd);
    static TerminalPageSource Of(const PeriodicProcessPage& page);
    static TerminalPageSource Of(const AsyncProcessPage& page);

    Tab PageTab() const { return tab_; }
    const ListPage& Page() const { return page_; }
    // The page's columns, then those the window may add after them (the client list's rates).
    int ColumnCount() const;
    std::string Heading(int column) const;
    bool RightAligned(int column) const;
    int RowCount() const { return page_.RowCount(); }
    // The cell as shown on a terminal: no control characters, on one line.
    std::string Text(int row, int column) const;
    // The key of a row's record (client id, full path, process ID, message sequence); empty
    // for a row that does not exist.
    std::string Key(int row) const;
    std::optional<int> FindKey(const std::string& key) const;
    Tint RowTint(int row) const;
    // True when row a comes before row b under an ascending sort by column; ties keep the
    // page's order to the caller.
    // The order the page asks its rows to be shown in; none: page order.
    std::optional<ListPresentation::Sort> PageSort() const { return list_->PageSort(); }
    bool Less(int a, int b, int column) const;
    bool Matches(const RowFilter& filter, int row) const;
    // The page row of the newest message on the debug page; none on other pages.
    std::optional<int> NewestRow() const;

  private:
    TerminalPageSource(const ListPage& page, Tab tab, std::function<std::string(int)> key,
                       std::function<Tint(int)> tint);

    const ListPage& page_;
    // Cells, values and the filter's view of a row, as every list reads them.
    std::shared_ptr<const ListPresentation> list_;
    Tab tab_;
    std::function<std::string(int)> key_;
    std::function<Tint(int)> tint_;
    bool newestAtEnd_ = false;
    // Shown after the page's own columns; their values come from the page, their texts here.
    int rateColumns_ = 0;

    bool IsRate(int column) const;
    std::string RateText(int row, int column) const;
};

}  // namespace farweave
