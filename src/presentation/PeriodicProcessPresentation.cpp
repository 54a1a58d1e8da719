/*
 * Formats the periodic process page's records as cells. The name and path come from the record
 * itself, while every other column needs the record's process information and reads empty without
 * it. Values and the sort state come straight from the page.
 */
#include "presentation/PeriodicProcessPresentation.h"

#include <array>

#include "app/StringId.h"

namespace farweave {

namespace {

using C = PeriodicProcessPage::Column;

}  // namespace

PeriodicProcessPresentation::PeriodicProcessPresentation(const PeriodicProcessPage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> PeriodicProcessPresentation::Columns() const {
    return PeriodicProcessPage::kColumnTable;
}

std::string PeriodicProcessPresentation::Text(int row, int column) const {
    const PeriodicProcessRecord* record = page_.RowRecord(row);
    if (record == nullptr) {
        return {};
    }
    // Name and path are checked before the information, so they show even when it is missing.
    if (column == C::kProcessColumn) {
        return record->process.ToNarrow();
    }
    if (column == C::kPathColumn) {
        return record->path.ToNarrow();
    }
    if (!record->info) {
        return {};
    }
    const PeriodicProcessInfo& info = *record->info;
    switch (column) {
        case C::kLastExecutedColumn:
            return page_.LastExecutedText(info).ToNarrow();
        case C::kEvaluationTimeColumn:
            return PeriodicProcessPage::EvaluationTimeText(info.evaluationTime).ToNarrow();
        case C::kNextScheduledColumn:
            return page_.NextScheduledText(info).ToNarrow();
        case C::kEvaluationsColumn:
            // A plain decimal count, with no grouping.
            return std::to_string(info.evaluations);
        case C::kStatusColumn:
            return page_.StatusText(info).ToNarrow();
        default:
            return {};
    }
}

std::optional<ListPresentation::Sort> PeriodicProcessPresentation::PageSort() const {
    // Copies the page's sort column and direction; no page sort means page order.
    if (std::optional<ListPage::SortOrder> sort = page_.SortState()) {
        return Sort{sort->column, sort->ascending};
    }
    return std::nullopt;
}

}  // namespace farweave
