#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pages/ClientIdTable.h"
#include "pages/ClientListPage.h"
#include "presentation/ListPresentation.h"

namespace farweave {

// The client list's cells, from the page's records: numbers as the broker counts them, the
// kinds of client the monitor knows by name, the connection time in local time.
class ClientListPresentation : public ListPresentation {
  public:
    // Texts from the page's loader.
    explicit ClientListPresentation(const ClientListPage& page);

    std::span<const Column> Columns() const override;
    int RowCount() const override { return page_.RowCount(); }
    std::string Text(int row, int column) const override;
    ListPage::CellValue Value(int row, int column) const override;
    int Compare(int rowA, int rowB, int column) const override;
    std::vector<int> RowsSortedBy(int column) const override;
    bool DigitsOnly(int column) const override;
    bool CellMatches(const RowFilter& filter, int row, int column) const override;

    // One record's cell; ownClientId is the monitor's own connection, shown as such.
    std::string RecordText(const ClientRecord& record, int column, std::int32_t ownClientId) const;
    // The page's sort state.
    std::optional<Sort> PageSort() const override;

  private:
    struct ConnectedText {
        TimeFields at;
        std::string text;
        bool valid = false;
    };

    const std::string& ConnectedTextOf(const ClientRecord& record) const;

    const ClientListPage& page_;
    // By client id: formatting a local time is the dearest cell of a row.
    mutable ClientIdTable<ConnectedText> connectedTexts_;
};

}  // namespace farweave
