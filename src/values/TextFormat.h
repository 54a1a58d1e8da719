#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "values/WideString.h"

namespace farweave {

namespace detail {

// Texts of the string table use %s for text; here every text argument is wide, so the
// directive becomes %ls.
std::wstring WidenTextDirectives(const WideString& format);

inline const wchar_t* FormatArgument(const std::wstring& text) {
    return text.c_str();
}
template <typename T>
T FormatArgument(T value) {
    static_assert(std::is_arithmetic_v<T>, "only numbers and WideString texts are formatted");
    return value;
}

template <typename T>
decltype(auto) Keep(const T& value) {
    if constexpr (std::is_same_v<T, WideString>) {
        return value.ToWide();
    } else {
        return value;
    }
}

}  // namespace detail

// printf-style formatting of a table text with WideString and number arguments.
template <typename... Args>
WideString FormatText(const WideString& format, const Args&... args) {
    std::wstring wideFormat = detail::WidenTextDirectives(format);
    auto call = [&](const auto&... kept) {
        return WideString::Formatted(wideFormat.c_str(), detail::FormatArgument(kept)...);
    };
    return call(detail::Keep(args)...);
}

}  // namespace farweave
