#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace farweave {

// JSON as the console writes it. Members keep the order they were added in.
class JsonText {
  public:
    using Value = nlohmann::ordered_json;

    // The compact text of value, without a line break. A byte sequence that is not UTF-8
    // becomes U+FFFD, so the text is valid JSON whatever a cell holds; control characters are
    // written \u00XX, as the console always wrote them.
    static std::string Dump(const Value& value);
    // Appends text as a JSON string, quoted, exactly as Dump writes a string value; for a
    // stream of lines that cannot afford building a Value for each.
    static void AppendString(std::string& out, std::string_view text);
    // The length of the well-formed UTF-8 character at the start of text; 0 when there is none
    // (overlong forms, surrogates and values above U+10FFFF are not well formed).
    static std::size_t Utf8Length(std::string_view text);
};

}  // namespace farweave
