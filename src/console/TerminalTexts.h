#pragma once

#include <charconv>
#include <string>
#include <system_error>

#include "app/ProductTexts.h"
#include "values/TextFormat.h"

// The terminal's texts from the string table, in UTF-8.
namespace farweave::terminal_texts {

inline std::string Text(unsigned id) {
    return LoadProductString(id).ToNarrow();
}

template <typename... Args>
std::string Formatted(unsigned id, const Args&... args) {
    return FormatText(LoadProductString(id), args...).ToNarrow();
}

// A key made from a number (client id, process ID) read back; 0 for anything else.
inline long long Number(const std::string& key) {
    long long value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    return error == std::errc() && end == key.data() + key.size() ? value : 0;
}

}  // namespace farweave::terminal_texts
