#pragma once

#include "pages/AsyncProcessPage.h"
#include "presentation/ListPresentation.h"

namespace farweave {

// The asynchronous processes' cells, from the page's records: the ID as the broker's list
// spells it, the state in a word, times not yet reached empty, texts without line breaks.
class AsyncProcessPresentation : public ListPresentation {
  public:
    explicit AsyncProcessPresentation(const AsyncProcessPage& page);

    std::span<const Column> Columns() const override;
    int RowCount() const override { return page_.RowCount(); }
    std::string Text(int row, int column) const override;
    ListPage::CellValue Value(int row, int column) const override {
        return page_.RawValue(row, column);
    }
    std::optional<Sort> PageSort() const override;

  private:
    const AsyncProcessPage& page_;
};

}  // namespace farweave
