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

// Checks the lead byte first. The allowed range of the second byte is narrowed only for leads
// whose plain 0x80–0xBF range would admit overlong forms (0xE0, 0xF0), surrogates (0xED) or values
// above U+10FFFF (0xF4). The later continuation bytes only need to be in 0x80–0xBF.
std::size_t JsonText::Utf8Length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the final else with
    // 0xF5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of text is not well formed: the bytes E2 82 alone have size 2,
    // less than 3, and give 0.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void JsonText::AppendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text.substr(i));
            if (length == 0) {
                // The library's replacement of bad bytes is the one to match: let it write.
                out.resize(start);
                // The whole text goes through the library, which replaces everything this call
                // wrote after the old end of out.
                out += Dump(Value(std::string(text)));
                return;
            }
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
}

std::string JsonText::Dump(const Value& value) {
    // An indent of -1 gives the compact form, false keeps UTF-8 unescaped, and replace turns
    // invalid bytes into U+FFFD instead of throwing.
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
