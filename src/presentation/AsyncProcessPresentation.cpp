#include "presentation/AsyncProcessPresentation.h"

#include <array>

#include "app/StringId.h"

namespace farweave {

namespace {

using A = ListPage::Alignment;

constexpr std::array<ListPresentation::Column, AsyncProcessPage::kColumns> kColumns = {{
    {StringId::ProcessIdHeading, A::Right},
    {StringId::ObjectHeading, A::Left},
    {StringId::OperationHeading, A::Left},
    {StringId::AsyncStatusHeading, A::Left},
    {StringId::StartTimeHeading, A::Left},
    {StringId::EndTimeHeading, A::Left},
    {StringId::ReturnValueHeading, A::Left},
    {StringId::AsyncMessageHeading, A::Left},
}};

}  // namespace

AsyncProcessPresentation::AsyncProcessPresentation(const AsyncProcessPage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> AsyncProcessPresentation::Columns() const {
    return kColumns;
}

std::string AsyncProcessPresentation::Text(int row, int column) const {
    const AsyncProcessRecord* record = page_.RowRecord(row);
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
