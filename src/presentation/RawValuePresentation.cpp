/*
 * Presents a page through its raw values alone: columns and headings come from the page, and each
 * cell's text is derived from its value. The column table is cached and rebuilt when the page's
 * column count changes.
 */
#include "presentation/RawValuePresentation.h"

#include "presentation/ListExport.h"

namespace farweave {

RawValuePresentation::RawValuePresentation(const ListPage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> RawValuePresentation::Columns() const {
    // Rebuilt only on a count change; the returned span points into the cache, so a later rebuild
    // replaces what it refers to.
    if (static_cast<int>(columns_.size()) != page_.ColumnCount()) {
        columns_.clear();
        for (int column = 0; column < page_.ColumnCount(); ++column) {
            columns_.push_back({0, page_.ColumnAt(column)->alignment});
        }
    }
    return columns_;
}

WideString RawValuePresentation::Heading(int column) const {
    const ListPage::Column* info = page_.ColumnAt(column);
    return info != nullptr ? info->heading : WideString();
}

std::string RawValuePresentation::Text(int row, int column) const {
    const ListPage::CellValue value = page_.RawValue(row, column);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* time = std::get_if<DateTime>(&value)) {
        return time->FormatDateTime(true).ToNarrow();
    }
    // Integers and reals go through the export's value text, so a real shows at most three
    // decimals (2.500 as 2.5), and a missing value reads empty.
    return ListExport::ValueText(value);
}

}  // namespace farweave
