#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "values/WideString.h"

namespace farweave {

// The rule by which a dialog reads an unsigned number out of a text field, and the platform's
// standard messages for a field that breaks it.
class IntegerField {
  public:
    // Only this many characters of a field are read; the rest is never looked at.
    static constexpr std::size_t kMaxCharacters = 31;
    static constexpr char16_t kNotAnIntegerText[] = u"Please enter a positive integer.";
    static constexpr char16_t kRangeText[] = u"Please enter an integer between %1 and %2.";

    // What reading one field gave: the number when the text is one (even when out of range),
    // and the message to show when the field is refused.
    struct Reading {
        std::optional<std::uint32_t> value;
        WideString message;
        bool Accepted() const { return message.IsEmpty(); }
    };

    // Blanks and tabs around decimal digits, nothing else: no sign, no other white space. A
    // number that does not fit in 32 bits is refused rather than cut.
    static std::optional<std::uint32_t> ParseUnsigned(const WideString& text);
    static Reading ReadUnsigned(const WideString& text);
    // As ReadUnsigned, then the range check with its own message.
    static Reading ReadUnsignedInRange(const WideString& text, std::uint32_t minimum,
                                       std::uint32_t maximum);

    static WideString RangeMessage(std::uint32_t minimum, std::uint32_t maximum);
    // The text of a number as a field shows it.
    static WideString Text(std::uint32_t value);
};

}  // namespace farweave
