#include "console/JsonText.h"

namespace farweave {

std::string JsonText::Dump(const Value& value) {
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    // The library writes five control characters in their short forms (\n and the like); a
    // backslash in its output always starts an escape, so they are found by a plain scan.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char escaped = text[++i];
        switch (escaped) {
            case 'b':
                out.append("\\u0008");
                break;
            case 't':
                out.append("\\u0009");
                break;
            case 'n':
                out.append("\\u000a");
                break;
            case 'f':
                out.append("\\u000c");
                break;
            case 'r':
                out.append("\\u000d");
                break;
            default:
                out.push_back('\\');
                out.push_back(escaped);
                break;
        }
    }
    return out;
}

}  // namespace farweave
