#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace farweave {

// Builds one JSON text piece by piece. Strings are UTF-8; a byte sequence that is not UTF-8
// becomes U+FFFD, so the output is always valid JSON whatever a cell holds.
class JsonText {
  public:
    // The string literal, with its quotes: quotes and backslashes escaped, control characters
    // as \u00XX.
    static std::string Quote(std::string_view utf8);
    // The length of the well-formed UTF-8 character at the start of text; 0 when there is none
    // (overlong forms, surrogates and values above U+10FFFF are not well formed).
    static std::size_t SequenceLength(std::string_view text);

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next member of the open object.
    void Key(std::string_view utf8);
    void String(std::string_view utf8);
    void Number(std::int64_t value);
    void Bool(bool value);

    const std::string& Text() const { return text_; }

  private:
    void BeforeValue();

    std::string text_;
    // Whether the innermost open object or array already holds a member.
    std::string hasMember_;
    bool afterKey_ = false;
};

}  // namespace farweave
