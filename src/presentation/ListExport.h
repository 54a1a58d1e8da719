#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/ListPresentation.h"

namespace farweave {

// Writes the rows a list shows, in the order it shows them, as CSV (RFC 4180: UTF-8, CRLF
// line ends, fields with quotes, commas or line breaks quoted) or as JSON. Each column's
// display text comes first; a column that holds numbers or times in the rows written gets a
// second column beside it, its heading followed by kValueSuffix, with the raw value (a
// decimal number, a real rounded to three decimals, a time as "YYYY-MM-DDTHH:MM:SSZ" in UTC, as
// times are kept to the second), so a spreadsheet can count without reading the display texts
// back.
class ListExport {
  public:
    static constexpr std::string_view kValueSuffix = " (value)";

    struct Column {
        int column = 0;
        std::string heading;  // UTF-8
        // The display text of a cell from its raw value, for a column the page has no texts
        // for (the rates); empty: the page's cell text.
        std::function<std::string(const ListPage::CellValue&)> text;
    };

    // The list's own columns under their headings.
    static std::vector<Column> PageColumns(const ListPresentation& page);

    // What a CSV cell that starts like a formula becomes. A file meant for a spreadsheet
    // guards it with a leading single quote, so opening the file runs nothing the broker sent.
    enum class Formulas { AsIs, Guarded };

    // rows: the page's row indexes in the order to write them (the filter and sort the view
    // applies); an index that does not exist is skipped.
    static std::string Csv(const ListPresentation& page, std::span<const int> rows,
                           std::span<const Column> columns, Formulas formulas = Formulas::AsIs);
    static std::string Csv(const ListPresentation& page, std::span<const int> rows);
    // [{"Heading": "text", "Heading (value)": 42, ...}, ...]; a time value is its UTC text.
    static std::string Json(const ListPresentation& page, std::span<const int> rows,
                            std::span<const Column> columns);
    static std::string Json(const ListPresentation& page, std::span<const int> rows);

    // One CSV field, quoted when it has to be.
    static std::string CsvField(std::string_view text);
    // The text with a single quote before it when it starts with = + - @, a tab or a carriage
    // return, as a spreadsheet would read a formula.
    static std::string GuardFormula(std::string text);
    // A raw number or time as written; empty for none and for texts.
    static std::string ValueText(const ListPage::CellValue& value);
    static bool IsNumberOrTime(const ListPage::CellValue& value);
};

}  // namespace farweave
