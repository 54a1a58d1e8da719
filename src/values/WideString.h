#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace farweave {

// The UTF-16 text of the whole system. Besides empty and holding text, a string can be null:
// a missing value in a record, which reads as the empty text but stays distinguishable.
class WideString {
  public:
    WideString() = default;
    WideString(const char16_t* text);  // NOLINT: implicit, like a literal
    WideString(const char16_t* text, std::size_t count);
    explicit WideString(std::u16string_view text);
    // 8-bit text in the broker's ANSI code page (see SetAnsiCodePage).
    explicit WideString(const char* ansiText);

    static WideString Null();
    static WideString FromAnsi(const char* bytes, std::size_t count);
    static WideString FromUtf8(std::string_view utf8);
    // A string-table text: at most 1023 bytes survive, cut on a character boundary.
    static WideString FromResourceText(std::string_view utf8);
    static WideString FromWide(std::wstring_view wide);

    bool IsEmpty() const { return text_.empty(); }
    bool IsNull() const { return null_; }
    void SetNull();

    std::size_t Length() const { return text_.size(); }
    const char16_t* Data() const { return text_.c_str(); }
    std::u16string_view View() const { return text_; }
    const std::u16string& Text() const { return text_; }
    char16_t operator[](std::size_t i) const { return text_[i]; }

    WideString& operator=(const char16_t* text);
    void Assign(const char16_t* text, std::size_t count);
    void AssignAnsi(const char* bytes, std::size_t count);
    // Makes room for n units and drops the old text; used by readers that fill the units.
    char16_t* Reserve(std::size_t n);
    void Resize(std::size_t n) { text_.resize(n); }

    // UTF-8, whatever the C locale. A text UTF-8 cannot carry (a lone surrogate) gives "".
    std::string ToNarrow() const;
    // UTF-8 where a lone surrogate becomes U+FFFD, for text that must never be lost whole.
    std::string ToUtf8Lenient() const;
    // As ToNarrow, cut to at most maxBytes without splitting a character.
    std::string ToNarrow(std::size_t maxBytes) const;
    // 8-bit text in the ANSI code page; characters it cannot carry become '?'.
    std::string ToAnsi() const;
    std::wstring ToWide() const;

    // printf-style, wchar_t format (so %ls for wide and %s for 8-bit arguments), no length limit.
    // Replaces the text; returns the number of units, or -1 when the formatter fails.
    int Format(const wchar_t* format, ...);
    static WideString Formatted(const wchar_t* format, ...);

    static WideString Concatenate(const WideString& a, const WideString& b);
    void Append(const WideString& other);
    void AppendChar(char16_t unit);

    WideString Mid(long start) const;
    WideString Mid(long start, long count) const;

    long FindChar(char16_t unit) const;
    long FindLastChar(char16_t unit) const;
    long Find(const WideString& text) const;

    bool SplitAtFirst(char16_t unit, WideString& before, WideString& after) const;
    bool SplitAtLast(char16_t unit, WideString& before, WideString& after) const;
    void SplitPathName(char16_t unit, WideString& directory, WideString& name) const;

    void DeleteLeft(long n);
    void TrimChars(const WideString& set);

    void ToLower();
    void ToUpper();
    WideString Lowered() const;
    WideString Uppered() const;

    long Count(char16_t unit) const;
    long ReplaceAll(const WideString& pattern, const WideString& replacement);

    bool Differs(const WideString& other) const { return text_ != other.text_; }
    bool IsLess(const WideString& other) const;
    bool IsGreater(const WideString& other) const;

    friend bool operator==(const WideString& a, const WideString& b) {
        return a.null_ == b.null_ && a.text_ == b.text_;
    }

  private:
    bool SplitAround(long p, WideString& before, WideString& after) const;

    std::u16string text_;
    bool null_ = false;
};

// The 8-bit code page in which the broker sends tag-0 strings (an iconv name). Windows-1252
// unless a machine-wide setting says otherwise; set it before any thread reads strings.
// False (and nothing changed) when iconv does not know the name.
bool SetAnsiCodePage(const std::string& iconvName);
std::string AnsiCodePage();

// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Cuts UTF-8 text to at most maxBytes without splitting a multi-byte sequence.
std::string CutUtf8(std::string_view utf8, std::size_t maxBytes);

}  // namespace farweave
