/*
 * Builds CSV and JSON exports from a presentation. The requested rows are first reduced to indexes
 * that exist, then each column is checked for numbers or times across those rows, and that check
 * decides, for the header and every row alike, whether a raw value field follows the display text.
 * CSV fields pass through CsvField and, when asked for, GuardFormula. JSON objects keep their keys
 * in column order because the document type is nlohmann's ordered_json.
 */
#include "presentation/ListExport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace farweave {

namespace {

using Document = nlohmann::ordered_json;

// Reals are rates per second: three decimals say more than the counters behind them know, and
// a spreadsheet reads the value as written.
constexpr int kRealDecimals = 3;

// Rounds to three decimals by scaling: 2.71828 becomes 2718.28, rounds to 2718 and reads back as
// 2.718. A tiny negative such as -0.0001 rounds to -0.0, which compares equal to 0.0 and is
// replaced by a plain zero.
double RoundedReal(double value) {
    constexpr double scale = 1000.0;
    static_assert(kRealDecimals == 3);
    double rounded = std::round(value * scale) / scale;
    return rounded == 0.0 ? 0.0 : rounded;  // no "-0"
}

// The exported rows that exist.
std::vector<int> ValidRows(const ListPresentation& page, std::span<const int> rows) {
    std::vector<int> valid;
    valid.reserve(rows.size());
    // Keeps the caller's order and any repeated index; only indexes outside 0 to RowCount()-1 are
    // dropped.
    for (int row : rows) {
        if (row >= 0 && row < page.RowCount()) {
            valid.push_back(row);
        }
    }
    return valid;
}

// Per column: whether any written row holds a number or a time there.
std::vector<bool> ValueColumns(const ListPresentation& page, const std::vector<int>& rows,
                               std::span<const ListExport::Column> columns) {
    // A column gains a value field if even one written row holds an integer, real or time there;
    // with no rows written no column does, so the CSV header then carries display headings only.
    std::vector<bool> hasValue(columns.size(), false);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (int row : rows) {
            if (ListExport::IsNumberOrTime(page.Value(row, columns[c].column))) {
                hasValue[c] = true;
                break;
            }
        }
    }
    return hasValue;
}

std::string DisplayText(const ListPresentation& page, int row, const ListExport::Column& column) {
    // A column with its own text function formats the raw value; otherwise the presentation's
    // display text is used.
    if (column.text) {
        return column.text(page.Value(row, column.column));
    }
    return page.Text(row, column.column);
}

std::string ValueHeading(const ListExport::Column& column) {
    return column.heading + std::string(ListExport::kValueSuffix);
}

// Joins the escaped fields with commas and ends each line with CRLF, the header line included.
void AppendCsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += ListExport::CsvField(fields[i]);
    }
    out += "\r\n";
}

Document JsonValue(const ListPage::CellValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return *number;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return RoundedReal(*real);  // a value that is not finite becomes null
    }
    // A time goes out as the same text the CSV value field holds, since JSON has no time type.
    if (std::holds_alternative<DateTime>(value)) {
        return ListExport::ValueText(value);
    }
    // None and text values become null in the value field; their display text is still written
    // under the plain heading.
    return nullptr;
}

}  // namespace

std::vector<ListExport::Column> ListExport::PageColumns(const ListPresentation& page) {
    std::vector<Column> columns;
    for (int column = 0; column < page.ColumnCount(); ++column) {
        columns.push_back({column, page.Heading(column).ToUtf8Lenient(), {}});
    }
    return columns;
}

bool ListExport::IsNumberOrTime(const ListPage::CellValue& value) {
    return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value) ||
           std::holds_alternative<DateTime>(value);
}

std::string ListExport::ValueText(const ListPage::CellValue& value) {
    // Large enough for any integer and any time; a real whose fixed form needs more than 64
    // characters makes to_chars fail, and the function returns empty.
    char text[64];
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real)) {
            return {};
        }
        auto [end, error] = std::to_chars(text, text + sizeof text, RoundedReal(*real),
                                          std::chars_format::fixed, kRealDecimals);
        if (error != std::errc()) {
            return {};
        }
        // Trims trailing zeros and then a bare point: 2.500 becomes 2.5, and 4.000 becomes 4.
        std::string written(text, end);
        written.erase(written.find_last_not_of('0') + 1);
        if (written.back() == '.') {
            written.pop_back();
        }
        return written;
    }
    if (const auto* time = std::get_if<DateTime>(&value)) {
        const TimeFields f = time->ToFields();
        // Zero padding keeps every field at a fixed width, so for four-digit years these texts
        // sort in time order.
        std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{f.year},
                      unsigned{f.month}, unsigned{f.day}, unsigned{f.hour}, unsigned{f.minute},
                      unsigned{f.second});
        return text;
    }
    return {};
}

std::string ListExport::CsvField(std::string_view text) {
    // Quotes are added only when the text holds a quote, comma, CR or LF; inside them each quote
    // is doubled, so the text a"b becomes "a""b".
    if (text.find_first_of("\",\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') {
            field += '"';
        }
        field += c;
    }
    field += '"';
    return field;
}

std::string ListExport::GuardFormula(std::string text) {
    // Only the first character is checked: -5 becomes '-5, while 5-3 stays as it is; empty text is
    // left alone.
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        text.insert(text.begin(), '\'');
    }
    return text;
}

std::string ListExport::Csv(const ListPresentation& page, std::span<const int> rows,
                            std::span<const Column> columns, Formulas formulas) {
    // The same written rows feed both the value check and the output, so the header and every data
    // line have the same number of fields.
    const std::vector<int> written = ValidRows(page, rows);
    const std::vector<bool> hasValue = ValueColumns(page, written, columns);
    std::string out;
    std::vector<std::string> fields;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        fields.push_back(columns[c].heading);
        if (hasValue[c]) {
            fields.push_back(ValueHeading(columns[c]));
        }
    }
    AppendCsvLine(out, fields);
    for (int row : written) {
        fields.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::string text = DisplayText(page, row, columns[c]);
            // Guarding applies to display texts only.
            fields.push_back(formulas == Formulas::Guarded ? GuardFormula(std::move(text))
                                                           : std::move(text));
            if (hasValue[c]) {
                // A raw value is a plain number or time, never read as a formula.
                fields.push_back(ValueText(page.Value(row, columns[c].column)));
            }
        }
        AppendCsvLine(out, fields);
    }
    return out;
}

// Uses the page's own columns and leaves formulas as they are.
std::string ListExport::Csv(const ListPresentation& page, std::span<const int> rows) {
    return Csv(page, rows, PageColumns(page));
}

std::string ListExport::Json(const ListPresentation& page, std::span<const int> rows,
                             std::span<const Column> columns) {
    const std::vector<int> written = ValidRows(page, rows);
    const std::vector<bool> hasValue = ValueColumns(page, written, columns);
    Document list = Document::array();
    for (int row : written) {
        Document object = Document::object();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // Two columns with the same heading share one key, and the later assignment overwrites
            // the earlier value.
            object[columns[c].heading] = DisplayText(page, row, columns[c]);
            if (hasValue[c]) {
                object[ValueHeading(columns[c])] = JsonValue(page.Value(row, columns[c].column));
            }
        }
        list.push_back(std::move(object));
    }
    // A cell that is not UTF-8 gets U+FFFD, so the file is valid JSON whatever the broker sent.
    return list.dump(-1, ' ', false, Document::error_handler_t::replace) + "\n";
}

// The same as the three-argument form, with the page's own columns and headings.
std::string ListExport::Json(const ListPresentation& page, std::span<const int> rows) {
    return Json(page, rows, PageColumns(page));
}

}  // namespace farweave
