#pragma once

#include "pages/PeriodicProcessPage.h"
#include "presentation/ListPresentation.h"

namespace farweave {

// The periodic processes' cells, from the page's records: times in local time, the schedule
// and the state in words; a process whose information did not arrive shows its name alone.
class PeriodicProcessPresentation : public ListPresentation {
  public:
    explicit PeriodicProcessPresentation(const PeriodicProcessPage& page);

    std::span<const Column> Columns() const override;
    int RowCount() const override { return page_.RowCount(); }
    std::string Text(int row, int column) const override;
    ListPage::CellValue Value(int row, int column) const override {
        return page_.RawValue(row, column);
    }
    std::optional<Sort> PageSort() const override;

  private:
    const PeriodicProcessPage& page_;
};

}  // namespace farweave
