/*
 * Builds the Prometheus text in text_. Family writes the HELP and TYPE lines and remembers the
 * name in family_. Each Sample after it writes that name, the optional label set and the value.
 * Every label value and help text goes through AppendEscaped, which replaces any byte that does
 * not start a valid UTF-8 sequence.
 */
#include "exporter/MetricText.h"

#include <charconv>
#include <cmath>

namespace farweave {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned lowest = 0;
    // The lead byte fixes the length; C0, C1 and F5-FF can never start valid UTF-8, so they return
    // 0.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC builds 0x02, then 0x82, then 0x20AC, which is at least 0x800, so the length is 3.
    unsigned code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

// Escapes backslash and line feed, and the double quote too when quoted.
void AppendEscaped(std::string& out, std::string_view text, bool quoted) {
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const std::size_t length = Utf8Length(text, at);
        // Only one byte is skipped, so decoding resynchronises at the next byte: a trailing E2 82
        // yields two replacement characters.
        if (length == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && quoted) {
            out += "\\\"";
        } else {
            // Multibyte sequences are copied whole; the characters escaped above are all single
            // bytes.
            out.append(text.substr(at, length));
        }
        at += length;
    }
}

}  // namespace

void MetricText::AppendLabelValue(std::string& out, std::string_view value) {
    AppendEscaped(out, value, true);
}

void MetricText::AppendHelp(std::string& out, std::string_view help) {
    AppendEscaped(out, help, false);
}

void MetricText::AppendDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buffer[32];
    // to_chars gives the shortest text that round-trips, such as 0.1 for 0.1 and 1e+21 for 1e21,
    // well within 32 bytes.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void MetricText::Family(std::string_view name, Type type, std::string_view help) {
    family_.assign(name);
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    AppendHelp(text_, help);
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += type == Type::Counter ? " counter\n" : " gauge\n";
}

void MetricText::AppendName(std::initializer_list<Label> labels) {
    text_ += family_;
    // A sample without labels is "name value"; with labels it is name{a="x",b="y"} value.
    if (labels.size() == 0) {
        text_ += ' ';
        return;
    }
    char separator = '{';
    for (const Label& label : labels) {
        text_ += separator;
        text_ += label.first;
        text_ += "=\"";
        AppendLabelValue(text_, label.second);
        text_ += '"';
        separator = ',';
    }
    text_ += "} ";
}

void MetricText::Sample(std::initializer_list<Label> labels, double value) {
    AppendName(labels);
    AppendDouble(text_, value);
    text_ += '\n';
}

void MetricText::Sample(std::initializer_list<Label> labels, std::uint64_t value) {
    AppendName(labels);
    char buffer[24];
    // 24 bytes hold the 20 digits of the largest uint64_t.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.append(buffer, result.ptr);
    text_ += '\n';
}

}  // namespace farweave
