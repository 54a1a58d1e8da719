#include "console/JsonText.h"

#include <array>
#include <string_view>

namespace farweave {

namespace {

// The control characters the library writes in a short form, and the form the console writes.
constexpr std::string_view kShortEscapes = "btnfr";
constexpr std::array<std::string_view, 5> kLongEscapes = {"\\u0008", "\\u0009", "\\u000a",
                                                          "\\u000c", "\\u000d"};

}  // namespace

std::string JsonText::Dump(const Value& value) {
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    // A backslash in the library's output always starts an escape, so a plain scan finds them.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char escaped = text[++i];
        const std::size_t which = kShortEscapes.find(escaped);
        if (which == std::string_view::npos) {
            out.push_back('\\');
            out.push_back(escaped);
        } else {
            out.append(kLongEscapes[which]);
        }
    }
    return out;
}

}  // namespace farweave
