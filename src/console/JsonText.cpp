#include "console/JsonText.h"

namespace farweave {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::size_t JsonText::SequenceLength(std::string_view text) {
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

std::string JsonText::Quote(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    while (!utf8.empty()) {
        unsigned char c = static_cast<unsigned char>(utf8.front());
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            utf8.remove_prefix(1);
        } else if (c < 0x20) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
            utf8.remove_prefix(1);
        } else {
            std::size_t length = SequenceLength(utf8);
            if (length == 0) {
                out.append(kReplacement);
                length = 1;
            } else {
                out.append(utf8.substr(0, length));
            }
            utf8.remove_prefix(length);
        }
    }
    out.push_back('"');
    return out;
}

void JsonText::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasMember_.empty()) {
        if (hasMember_.back() == '1') {
            text_.push_back(',');
        }
        hasMember_.back() = '1';
    }
}

void JsonText::BeginObject() {
    BeforeValue();
    text_.push_back('{');
    hasMember_.push_back('0');
}

void JsonText::EndObject() {
    text_.push_back('}');
    hasMember_.pop_back();
}

void JsonText::BeginArray() {
    BeforeValue();
    text_.push_back('[');
    hasMember_.push_back('0');
}

void JsonText::EndArray() {
    text_.push_back(']');
    hasMember_.pop_back();
}

void JsonText::Key(std::string_view utf8) {
    BeforeValue();
    text_.append(Quote(utf8));
    text_.push_back(':');
    afterKey_ = true;
}

void JsonText::String(std::string_view utf8) {
    BeforeValue();
    text_.append(Quote(utf8));
}

void JsonText::Number(std::int64_t value) {
    BeforeValue();
    text_.append(std::to_string(value));
}

void JsonText::Bool(bool value) {
    BeforeValue();
    text_.append(value ? "true" : "false");
}

}  // namespace farweave
