#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace farweave {

// The filter of a list: a text found anywhere in a cell, ignoring case, or a regular
// expression when the text is wrapped in slashes ("/^10\.0\./"), also ignoring case unless the
// expression says (?-i). It looks at every column, or at one. Compiled once, then matched
// against many rows; matching takes time linear in a cell's length whatever the expression, so
// no pattern can hang the list.
//
// An expression that does not compile leaves the filter off: every row matches and Error says
// why. While an expression is being typed most of its prefixes are invalid ("/a(", "/[0-"),
// and a list that empties at each such key stroke loses the reader's place; the mark beside
// the box tells that the filter is not applied.
class RowFilter {
  public:
    static constexpr int kAllColumns = -1;
    // Longer patterns are refused; what a compiled expression may occupy is bounded as well.
    static constexpr std::size_t kMaxPatternBytes = 1024;
    static constexpr std::size_t kMaxProgramBytes = std::size_t{1} << 20;

    // Empty text: no filter, every row matches.
    explicit RowFilter(std::string_view text = {}, int column = kAllColumns);
    ~RowFilter();
    RowFilter(RowFilter&&) noexcept;
    RowFilter& operator=(RowFilter&&) noexcept;

    // True when it hides rows: a text was given and it compiled.
    bool Active() const { return expression_ != nullptr; }
    bool IsRegularExpression() const { return regular_; }
    bool Valid() const { return error_.empty(); }
    // Why the expression was refused (UTF-8); empty when it was not.
    const std::string& Error() const { return error_; }
    const std::string& Text() const { return text_; }
    int Column() const { return column_; }

    // The cells of one row, in column order.
    bool Matches(std::span<const std::string> cells) const;
    bool Matches(std::string_view cell) const;

  private:
    std::string text_;
    int column_ = kAllColumns;
    bool regular_ = false;
    // A plain ASCII text, lower-cased: looked for without the expression in ASCII cells.
    std::string ascii_;
    std::string error_;
    std::unique_ptr<re2::RE2> expression_;
};

}  // namespace farweave
