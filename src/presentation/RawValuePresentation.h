#pragma once

#include <vector>

#include "presentation/ListPresentation.h"

namespace farweave {

// A page of a kind the program has no presentation for: the columns as the page holds them,
// each cell its raw value written out (a text as it is, a number in decimal, a time in local
// time).
class RawValuePresentation : public ListPresentation {
  public:
    explicit RawValuePresentation(const ListPage& page);

    std::span<const Column> Columns() const override;
    WideString Heading(int column) const override;
    int RowCount() const override { return page_.RowCount(); }
    std::string Text(int row, int column) const override;
    ListPage::CellValue Value(int row, int column) const override {
        return page_.RawValue(row, column);
    }

  private:
    const ListPage& page_;
    // The page sets its columns up after it was made.
    mutable std::vector<Column> columns_;
};

}  // namespace farweave
