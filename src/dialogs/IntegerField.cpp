/*
 * Parses a dialog field as an unsigned 32-bit decimal and builds the refusal messages.
 * ParseUnsigned is the rule. ReadUnsigned attaches the not-an-integer message to a failed parse.
 * ReadUnsignedInRange keeps the parsed value but swaps in the range message when the value falls
 * outside the bounds.
 */
#include "dialogs/IntegerField.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace farweave {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

std::optional<std::uint32_t> IntegerField::ParseUnsigned(const WideString& text) {
    std::u16string_view view = text.View();
    // Text beyond 31 characters is dropped before parsing, so trailing junk past that point cannot
    // refuse a field.
    view = view.substr(0, std::min(view.size(), kMaxCharacters));
    std::size_t i = 0;
    while (i < view.size() && IsBlank(view[i])) {
        ++i;
    }
    std::size_t firstDigit = i;
    std::uint64_t value = 0;
    while (i < view.size() && IsDigit(view[i])) {
        // The value is 64-bit, so one more digit never wraps: 4294967295 fits, while 4294967296
        // exceeds the 32-bit maximum and is refused at once.
        value = value * 10 + static_cast<std::uint64_t>(view[i] - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        ++i;
    }
    // No digits after the leading blanks is refused, as for empty text, all blanks or "-5".
    if (i == firstDigit) {
        return std::nullopt;
    }
    while (i < view.size() && IsBlank(view[i])) {
        ++i;
    }
    if (i != view.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

IntegerField::Reading IntegerField::ReadUnsigned(const WideString& text) {
    Reading reading;
    reading.value = ParseUnsigned(text);
    if (!reading.value) {
        reading.message = WideString(kNotAnIntegerText);
    }
    return reading;
}

IntegerField::Reading IntegerField::ReadUnsignedInRange(const WideString& text,
                                                        std::uint32_t minimum,
                                                        std::uint32_t maximum) {
    Reading reading = ReadUnsigned(text);
    if (reading.value && (*reading.value < minimum || *reading.value > maximum)) {
        reading.message = RangeMessage(minimum, maximum);
    }
    return reading;
}

WideString IntegerField::RangeMessage(std::uint32_t minimum, std::uint32_t maximum) {
    WideString message(kRangeText);
    message.ReplaceAll(WideString(u"%1"), Text(minimum));
    message.ReplaceAll(WideString(u"%2"), Text(maximum));
    return message;
}

WideString IntegerField::Text(std::uint32_t value) {
    return WideString::Formatted(L"%u", static_cast<unsigned>(value));
}

}  // namespace farweave
