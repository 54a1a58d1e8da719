/*
 * Adapts the asynchronous process page to the list presentation. The column table, row count, raw
 * values and sort come straight from the page, and each cell's text is the page's CellText for
 * that row's record, narrowed.
 */
#include "presentation/AsyncProcessPresentation.h"

#include <array>

#include "app/StringId.h"

namespace farweave {

AsyncProcessPresentation::AsyncProcessPresentation(const AsyncProcessPage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> AsyncProcessPresentation::Columns() const {
    return AsyncProcessPage::kColumnTable;
}

std::string AsyncProcessPresentation::Text(int row, int column) const {
    const AsyncProcessRecord* record = page_.RowRecord(row);
    // An unknown row, or a column outside the page's table, gives an empty cell, so CellText never
    // receives a column it lacks.
    if (record == nullptr || column < 0 || column >= AsyncProcessPage::kColumns) {
        return {};
    }
    return AsyncProcessPage::CellText(*record, static_cast<AsyncProcessPage::Column>(column))
        .ToNarrow();
}

std::optional<ListPresentation::Sort> AsyncProcessPresentation::PageSort() const {
    if (std::optional<ListPage::SortOrder> sort = page_.SortState()) {
        return Sort{sort->column, sort->ascending};
    }
    return std::nullopt;
}

}  // namespace farweave
