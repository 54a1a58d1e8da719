#pragma once

#include "pages/DebugMessagePage.h"
#include "presentation/ListPresentation.h"

namespace farweave {

// The debug messages' cells, from the page's records: the client by id and name, the arrival
// in local time, the message on one line (line breaks and tabs escaped).
class DebugMessagePresentation : public ListPresentation {
  public:
    explicit DebugMessagePresentation(const DebugMessagePage& page);

    std::span<const Column> Columns() const override;
    int RowCount() const override { return page_.RowCount(); }
    std::string Text(int row, int column) const override;
    ListPage::CellValue Value(int row, int column) const override {
        return page_.RawValue(row, column);
    }
    std::optional<Sort> PageSort() const override;

    // One message's cell.
    static std::string MessageText(const DebugMessagePage::Message& message, int column);

  private:
    const DebugMessagePage& page_;
};

}  // namespace farweave
