/*
 * Turns the debug message page's messages into cell texts: each row looks up its message on the
 * page, and one static method formats the chosen column. Values, the column table and the sort
 * come straight from the page.
 */
#include "presentation/DebugMessagePresentation.h"

#include <array>

#include "app/StringId.h"

namespace farweave {

namespace {

using C = DebugMessagePage::Column;

}  // namespace

DebugMessagePresentation::DebugMessagePresentation(const DebugMessagePage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> DebugMessagePresentation::Columns() const {
    return DebugMessagePage::kColumnTable;
}

std::string DebugMessagePresentation::Text(int row, int column) const {
    const DebugMessagePage::Message* message = page_.RowMessage(row);
    // A row index the page has no message for yields an empty cell in every column.
    return message != nullptr ? MessageText(*message, column) : std::string();
}

// Static, so a message can be formatted without a row index; a column outside the three handled
// here yields empty text.
std::string DebugMessagePresentation::MessageText(const DebugMessagePage::Message& message,
                                                  int column) {
    switch (column) {
        case C::kClientColumn:
            return DebugMessagePage::ClientText(message.clientId, message.clientName).ToNarrow();
        case C::kTimeColumn:
            return message.arrival.FormatDateTime(true).ToNarrow();
        case C::kMessageColumn:
            return DebugMessagePage::EscapeMessage(message.text).ToNarrow();
        default:
            return {};
    }
}

// Copies the page's sort column and direction into this class's Sort; no page sort means page
// order.
std::optional<ListPresentation::Sort> DebugMessagePresentation::PageSort() const {
    if (std::optional<ListPage::SortOrder> sort = page_.SortState()) {
        return Sort{sort->column, sort->ascending};
    }
    return std::nullopt;
}

}  // namespace farweave
