#include "pages/RowFilter.h"

#include <re2/re2.h>

#include <algorithm>

namespace farweave {

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

RowFilter::RowFilter(std::string_view text, int column)
    : text_(text), column_(column < 0 ? kAllColumns : column) {
    if (text.empty()) {
        return;
    }
    regular_ = text.size() >= 2 && text.front() == '/' && text.back() == '/';
    if (text.size() > kMaxPatternBytes) {
        error_ = "longer than " + std::to_string(kMaxPatternBytes) + " bytes";
        return;
    }
    std::string pattern;
    if (regular_) {
        pattern = std::string(text.substr(1, text.size() - 2));
    } else {
        pattern = RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
    }
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_max_mem(static_cast<std::int64_t>(kMaxProgramBytes));
    auto expression = std::make_unique<RE2>(pattern, options);
    if (!expression->ok() && !regular_) {
        // A text that is not UTF-8 is still looked for, byte by byte.
        options.set_encoding(RE2::Options::EncodingLatin1);
        expression = std::make_unique<RE2>(pattern, options);
    }
    if (!expression->ok()) {
        error_ = expression->error();
        if (error_.empty()) {
            error_ = "invalid expression";
        }
        return;
    }
    expression_ = std::move(expression);
    if (!regular_ && IsAscii(text)) {
        // Most cells are ASCII, and so are most filters typed: a plain search is several times
        // faster there than the expression. Cells with other characters keep the expression,
        // whose case folding also knows that the Kelvin sign is a k.
        ascii_.resize(text.size());
        std::transform(text.begin(), text.end(), ascii_.begin(), AsciiLower);
    }
}

RowFilter::~RowFilter() = default;
RowFilter::RowFilter(RowFilter&&) noexcept = default;
RowFilter& RowFilter::operator=(RowFilter&&) noexcept = default;

bool RowFilter::Matches(std::string_view cell) const {
    if (expression_ == nullptr) {
        return true;
    }
    if (!ascii_.empty() && IsAscii(cell)) {
        return std::search(cell.begin(), cell.end(), ascii_.begin(), ascii_.end(),
                           [](char a, char b) { return AsciiLower(a) == b; }) != cell.end();
    }
    return RE2::PartialMatch(re2::StringPiece(cell.data(), cell.size()), *expression_);
}

bool RowFilter::Matches(std::span<const std::string> cells) const {
    if (expression_ == nullptr) {
        return true;
    }
    if (column_ != kAllColumns) {
        return static_cast<std::size_t>(column_) < cells.size() &&
               Matches(std::string_view(cells[static_cast<std::size_t>(column_)]));
    }
    for (const std::string& cell : cells) {
        if (Matches(std::string_view(cell))) {
            return true;
        }
    }
    return false;
}

}  // namespace farweave
