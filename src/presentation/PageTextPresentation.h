#pragma once

#include <vector>

#include "presentation/ListPresentation.h"

namespace farweave {

// A page that still keeps the texts of its cells: its columns, headings and cells as the page
// holds them.
class PageTextPresentation : public ListPresentation {
  public:
    explicit PageTextPresentation(const ListPage& page);

    std::span<const Column> Columns() const override;
    WideString Heading(int column) const override;
    int RowCount() const override { return page_.RowCount(); }
    std::string Text(int row, int column) const override { return page_.RowText(row, column); }
    ListPage::CellValue Value(int row, int column) const override {
        return page_.RawValue(row, column);
    }

  private:
    const ListPage& page_;
    // The page sets its columns up after it was made.
    mutable std::vector<Column> columns_;
};

}  // namespace farweave
