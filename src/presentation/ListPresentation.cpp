/*
 * Supplies the behaviour every list presentation shares: headings from text ids, comparison of raw
 * values, filter matching on display texts, and the order of shown rows. Subclasses supply
 * columns, row count, texts and values, and everything here reads only those. Sorting therefore
 * goes by raw values, while filtering goes by what the row shows.
 */
#include "presentation/ListPresentation.h"

#include <algorithm>
#include <numeric>

namespace farweave {

namespace {

template <typename T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// None sorts first; values of one kind by their order; a time by its instant.
int CompareValues(const ListPage::CellValue& a, const ListPage::CellValue& b) {
    // Values of different alternatives order by their position in the variant, whatever their
    // contents.
    if (a.index() != b.index()) {
        return Order(a.index(), b.index());
    }
    if (const auto* x = std::get_if<std::int64_t>(&a)) {
        return Order(*x, std::get<std::int64_t>(b));
    }
    if (const auto* x = std::get_if<double>(&a)) {
        return Order(*x, std::get<double>(b));
    }
    if (const auto* x = std::get_if<std::string>(&a)) {
        return Order(*x, std::get<std::string>(b));
    }
    if (const auto* x = std::get_if<DateTime>(&a)) {
        const DateTime& y = std::get<DateTime>(b);
        // Times compare through their own equality and greater-than tests rather than operator<.
        return x->IsEqual(y) ? 0 : (x->IsGreater(y) ? 1 : -1);
    }
    return 0;
}

}  // namespace

WideString ListPresentation::Heading(int column) const {
    // An out-of-range column returns empty without asking the text loader.
    return column >= 0 && column < ColumnCount()
               ? LoadText(Columns()[static_cast<std::size_t>(column)].headingId)
               : WideString();
}

bool ListPresentation::RightAligned(int column) const {
    return column >= 0 && column < ColumnCount() &&
           Columns()[static_cast<std::size_t>(column)].alignment == ListPage::Alignment::Right;
}

int ListPresentation::Compare(int rowA, int rowB, int column) const {
    return CompareValues(Value(rowA, column), Value(rowB, column));
}

std::vector<int> ListPresentation::RowsSortedBy(int column) const {
    std::vector<int> rows(static_cast<std::size_t>(RowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    // Always ascending; stable_sort keeps rows that compare equal in page order.
    std::stable_sort(rows.begin(), rows.end(),
                     [this, column](int a, int b) { return Compare(a, b, column) < 0; });
    return rows;
}

bool ListPresentation::NumbersCanMatch(const RowFilter& filter) {
    if (filter.IsRegularExpression()) {
        return true;
    }
    // Only ASCII letters count: a filter such as 12 or 3.5 may match numbers, while one such as
    // ab12 may not; a regular expression always may.
    return std::none_of(filter.Text().begin(), filter.Text().end(),
                        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool ListPresentation::CellMatches(const RowFilter& filter, int row, int column) const {
    return filter.Matches(Text(row, column));
}

bool ListPresentation::Matches(const RowFilter& filter, int row) const {
    if (!filter.Active()) {
        return true;
    }
    // Computed once per row rather than once per column.
    const bool numbers = NumbersCanMatch(filter);
    auto matches = [&](int column) {
        return (numbers || !DigitsOnly(column)) && CellMatches(filter, row, column);
    };
    if (filter.Column() != RowFilter::kAllColumns) {
        // A column index at or beyond ColumnCount matches nothing.
        return filter.Column() < ColumnCount() && matches(filter.Column());
    }
    for (int column = 0; column < ColumnCount(); ++column) {
        if (matches(column)) {
            return true;
        }
    }
    return false;
}

std::vector<int> ListPresentation::ShownRows(const RowFilter* filter,
                                             std::optional<Sort> sort) const {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(RowCount()));
    for (int row = 0; row < RowCount(); ++row) {
        if (filter == nullptr || Matches(*filter, row)) {
            rows.push_back(row);
        }
    }
    if (sort) {
        std::stable_sort(rows.begin(), rows.end(), [this, &sort](int a, int b) {
            const int order = Compare(a, b, sort->column);
            // Descending flips the test instead of reversing the ascending result, so tied rows
            // still stay in page order.
            return sort->ascending ? order < 0 : order > 0;
        });
    }
    return rows;
}

}  // namespace farweave
