/*
 * Keeps text as UTF-16 in a std::u16string plus a separate null flag, and converts it to and from
 * UTF-8, wchar_t text and a configurable 8-bit code page. The 8-bit conversions go through iconv
 * descriptors held per thread and direction. SetAnsiCodePage changes a shared name under a mutex
 * and bumps a generation counter, which each descriptor checks before use and reopens on. UTF-8
 * and wchar_t conversions are done by hand and substitute U+FFFD for input they cannot represent.
 * Assignment, Format and appending a non-null text clear the null flag, while Concatenate, IsLess
 * and IsGreater give null its own propagation and ordering.
 */
#include "values/WideString.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <mutex>
#include <vector>

namespace farweave {

namespace {

// Byte limit FromResourceText applies to a string-table text before it is decoded.
constexpr std::size_t kResourceTextLimit = 1023;
// vswprintf cannot tell "too small" from an encoding error; stop doubling somewhere sane.
constexpr std::size_t kMaxFormatUnits = std::size_t{1} << 26;

// The name is read and written only under the mutex; the generation rises on each change, so
// per-thread converters notice it without locking on every use.
std::mutex codePageMutex;
std::string codePageName = "WINDOWS-1252";
std::atomic<unsigned> codePageGeneration{0};

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// E.g. U+1F600 minus 0x10000 is 0xF600, whose top ten bits 0x3D and low ten bits 0x200 give the
// pair D83D DE00. Callers pass at most U+10FFFF.
void AppendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// One iconv descriptor per thread and direction, reopened when the code page changes.
class Converter {
  public:
    Converter(bool toWide) : toWide_(toWide) {}
    ~Converter() { Close(); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Reopens when no descriptor is open or the generation has moved. A failed open leaves cd_ at
    // -1, so the next call tries again; callers must check for -1.
    iconv_t Get() {
        unsigned generation = codePageGeneration.load(std::memory_order_acquire);
        if (cd_ == reinterpret_cast<iconv_t>(-1) || generation != generation_) {
            Close();
            std::string name;
            {
                std::lock_guard<std::mutex> lock(codePageMutex);
                name = codePageName;
            }
            cd_ = toWide_ ? iconv_open("UTF-16LE", name.c_str())
                          : iconv_open(name.c_str(), "UTF-16LE");
            generation_ = generation;
        }
        // Resets the conversion state, so nothing from an earlier, perhaps failed, conversion
        // carries into this one.
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return cd_;
    }

  private:
    void Close() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
        cd_ = reinterpret_cast<iconv_t>(-1);
    }
    bool toWide_;
    // The failure value of iconv_open, used here to mean no descriptor.
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    // Generation of the code page cd_ was opened for, compared in Get.
    unsigned generation_ = 0;
};

// Every byte sequence converts: a byte the code page does not define becomes the character with
// the same number, as the platform's own conversion without an error flag does.
std::u16string AnsiToUtf16(const char* bytes, std::size_t count) {
    std::u16string out;
    if (count == 0) {
        return out;
    }
    // Pure ASCII is copied unit for unit without consulting iconv.
    bool ascii = true;
    for (std::size_t i = 0; i < count && ascii; ++i) {
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    }
    if (ascii) {
        out.assign(bytes, bytes + count);
        return out;
    }
    // One descriptor per thread for this direction, created on the thread's first non-ASCII text.
    thread_local Converter converter(true);
    iconv_t cd = converter.Get();
    // Without a usable code page each byte becomes the character of its own number, e.g. byte 0xE9
    // gives U+00E9.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(static_cast<unsigned char>(bytes[i]));
        }
        return out;
    }
    // On E2BIG the loop keeps what was produced and calls again, with in and inLeft already
    // advanced past the converted bytes.
    std::vector<char> buffer(count * 4 + 8);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = count;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        std::size_t produced = buffer.size() - outLeft;
        // Output is UTF-16LE, low byte first; e.g. bytes E9 00 give U+00E9.
        for (std::size_t i = 0; i + 1 < produced; i += 2) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                                (static_cast<unsigned char>(buffer[i + 1]) << 8)));
        }
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL: take the byte as its own number and go on behind it.
            out.push_back(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            // Clears any partial state before converting the bytes after the bad one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

char16_t UnitAt(const char* littleEndian) {
    return static_cast<char16_t>(static_cast<unsigned char>(littleEndian[0]) |
                                 (static_cast<unsigned char>(littleEndian[1]) << 8));
}

// True for a unit 0x80–0xFF that reads back as itself when converted as one byte, which is also
// what AnsiToUtf16 makes of an undefined byte; ToAnsi uses this to emit that byte again.
bool IsUndefinedAnsiByte(char16_t unit) {
    if (unit < 0x80 || unit > 0xFF) {
        return false;
    }
    const char byte = static_cast<char>(unit);
    std::u16string back = AnsiToUtf16(&byte, 1);
    return back.size() == 1 && back[0] == unit;
}

// A lone surrogate either fails the conversion or, when lenient, becomes U+FFFD.
bool Utf16ToUtf8(std::u16string_view text, std::string& out, bool lenient) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (!lenient) {
                return false;
            }
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return true;
}

// Invalid UTF-8 becomes U+FFFD per bad byte, so nothing read from a file is silently dropped.
std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t extra;
        // The lead byte fixes how many continuation bytes follow: 110xxxxx one, 1110xxxx two,
        // 11110xxx three; a stray continuation byte or 0xF8 and above is replaced at once.
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence running past the end is bad; only the lead byte is consumed, so the bytes
        // behind it are decoded on their own.
        if (i + extra >= utf8.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        // Each continuation byte must be 10xxxxxx and adds six bits; e.g. C3 A9 gives (0x03 << 6)
        // | 0x29 = U+00E9.
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        // Smallest code point each length may encode; below it the form is overlong. Since only
        // the lead byte is skipped on rejection, C0 80 yields two U+FFFD.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        AppendCodePoint(out, c);
        i += extra + 1;
    }
    return out;
}

// Each wchar_t is one code point; beyond U+10FFFF it becomes U+FFFD, above U+FFFF a surrogate
// pair.
std::u16string WideToUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        char32_t c = static_cast<char32_t>(w);
        if (c > 0x10FFFF) {
            c = 0xFFFD;
        }
        AppendCodePoint(out, c);
    }
    return out;
}

// A negative value counts back from the end and stops at 0; for length 5, -2 gives 3 and -7 gives
// 0. A non-negative value is returned as is, even past the end, so callers compare it with the
// length.
std::size_t ClampIndex(long value, std::size_t length) {
    if (value < 0) {
        long fromEnd = static_cast<long>(length) + value;
        return fromEnd < 0 ? 0 : static_cast<std::size_t>(fromEnd);
    }
    return static_cast<std::size_t>(value);
}

// Tries a 4096-unit stack buffer, then doubles into a heap buffer until the text fits. The
// returned count is in UTF-16 units, more than n when a character needs a surrogate pair.
int FormatInto(std::u16string& out, const wchar_t* format, va_list args) {
    if (format == nullptr) {
        out.clear();
        return -1;
    }
    std::size_t size = 4096;
    std::vector<wchar_t> heap;
    wchar_t stackBuffer[4096];
    wchar_t* buffer = stackBuffer;
    for (;;) {
        // vswprintf consumes the argument list, so each attempt works on a fresh copy.
        va_list copy;
        va_copy(copy, args);
        // Cleared so the errno read afterwards belongs to this attempt.
        errno = 0;
        int n = std::vswprintf(buffer, size, format, copy);
        int error = errno;
        va_end(copy);
        if (n >= 0) {
            out = WideToUtf16(std::wstring_view(buffer, static_cast<std::size_t>(n)));
            return static_cast<int>(out.size());
        }
        // A too-small buffer leaves errno alone; an argument that cannot be widened sets
        // EILSEQ and would fail at any size.
        if (error == EILSEQ || size >= kMaxFormatUnits) {
            out.clear();
            return -1;
        }
        // 4096, 8192, 16384 and so on; old contents need not survive, since the next attempt
        // rewrites the buffer.
        size *= 2;
        heap.assign(size, L'\0');
        buffer = heap.data();
    }
}

}  // namespace

// The name is probed in the to-UTF-16LE direction only; on failure nothing changes. The generation
// is bumped after the name is stored, under the same lock, so a converter that sees the new
// generation then reads the new name.
bool SetAnsiCodePage(const std::string& iconvName) {
    iconv_t probe = iconv_open("UTF-16LE", iconvName.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(probe);
    std::lock_guard<std::mutex> lock(codePageMutex);
    codePageName = iconvName;
    codePageGeneration.fetch_add(1, std::memory_order_release);
return true;
}

// Returns a copy made under the lock.
std::string AnsiCodePage() {
    std::lock_guard<std::mutex> lock(codePageMutex);
    return codePageName;
}

// E.g. U+00E9 gives 0xC0 | 0x03 and 0x80 | 0x29, the bytes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// If the byte at maxBytes continues a sequence, steps back to that sequence's lead; e.g. 61 C3 A9
// with maxBytes 2 finds A9, steps back to index 1 and keeps only 61.
std::string CutUtf8(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) {
        return std::string(utf8);
    }
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the sequence that would be split.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(utf8.substr(0, end));
}

// A null pointer gives an empty, non-null string, as in the other pointer constructors.
WideString::WideString(const char16_t* text) {
    if (text != nullptr) {
        text_ = text;
    }
}

WideString::WideString(const char16_t* text, std::size_t count) {
    if (text != nullptr) {
        text_.assign(text, count);
    }
}

WideString::WideString(std::u16string_view text) : text_(text) {}

// strlen fixes the length, so the text ends at its first zero byte.
WideString::WideString(const char* ansiText) {
    if (ansiText != nullptr) {
        text_ = AnsiToUtf16(ansiText, std::strlen(ansiText));
    }
}

WideString WideString::Null() {
    WideString s;
    s.null_ = true;
    return s;
}

WideString WideString::FromAnsi(const char* bytes, std::size_t count) {
    WideString s;
    if (bytes != nullptr) {
        s.text_ = AnsiToUtf16(bytes, count);
    }
    return s;
}

WideString WideString::FromUtf8(std::string_view utf8) {
    WideString s;
    s.text_ = Utf8ToUtf16(utf8);
    return s;
}

// Cut before decoding, so the limit counts UTF-8 bytes and never splits a character.
WideString WideString::FromResourceText(std::string_view utf8) {
    return FromUtf8(CutUtf8(utf8, kResourceTextLimit));
}

WideString WideString::FromWide(std::wstring_view wide) {
    WideString s;
    s.text_ = WideToUtf16(wide);
    return s;
}

// Swapping with a fresh string releases the old buffer, which clear() need not do.
void WideString::SetNull() {
    std::u16string().swap(text_);
    null_ = true;
}

// Any assignment makes the string non-null; a null pointer assigns empty text.
WideString& WideString::operator=(const char16_t* text) {
    null_ = false;
    if (text == nullptr) {
        text_.clear();
    } else {
        text_ = text;
    }
    return *this;
}

void WideString::Assign(const char16_t* text, std::size_t count) {
    null_ = false;
    if (text == nullptr) {
        text_.clear();
    } else {
        text_.assign(text, count);
    }
}

void WideString::AssignAnsi(const char* bytes, std::size_t count) {
    null_ = false;
    text_ = bytes == nullptr ? std::u16string() : AnsiToUtf16(bytes, count);
}

// The caller may write up to n units through the pointer, then Resize down to what was filled.
char16_t* WideString::Reserve(std::size_t n) {
    null_ = false;
    text_.assign(n, u'\0');
    return text_.data();
}

// On a lone surrogate the partial output is dropped whole rather than returned cut short.
std::string WideString::ToNarrow() const {
    std::string out;
    if (!Utf16ToUtf8(text_, out, false)) {
        out.clear();
    }
    return out;
}

std::string WideString::ToUtf8Lenient() const {
    std::string out;
    Utf16ToUtf8(text_, out, true);
    return out;
}

// Converts fully, then cuts, so a failed conversion gives "" whatever maxBytes is.
std::string WideString::ToNarrow(std::size_t maxBytes) const {
    return CutUtf8(ToNarrow(), maxBytes);
}

// An empty text returns at once without touching the converter.
std::string WideString::ToAnsi() const {
    std::string out;
    if (text_.empty()) {
        return out;
    }
    thread_local Converter converter(false);
    iconv_t cd = converter.Get();
    // Lays the units out as UTF-16LE bytes, the source encoding the descriptor was opened with.
    std::string in;
    in.reserve(text_.size() * 2);
    for (char16_t u : text_) {
        in.push_back(static_cast<char>(u & 0xFF));
        in.push_back(static_cast<char>(u >> 8));
    }
    // Without a descriptor, units below 0x100 become the byte of the same number and others '?'.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char16_t u : text_) {
            out.push_back(u < 0x100 ? static_cast<char>(u) : '?');
        }
        return out;
    }
    std::vector<char> buffer(text_.size() * 4 + 8);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        // Any other error stops at an unconvertible unit; exactly one output byte stands for it,
        // so a surrogate pair gives one '?', not two.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Skip the unit, and its partner only when the two really form a pair.
            std::size_t skip = 2;
            // With fewer than two bytes left, u stays 0 and the output is '?'.
            char16_t u = inLeft >= 2 ? UnitAt(inPtr) : u'\0';
            if (IsHighSurrogate(u) && inLeft >= 4 && IsLowSurrogate(UnitAt(inPtr + 2))) {
                skip = 4;
            }
            // A byte the code page leaves undefined was read as the character of the same
            // number; writing it back as that byte keeps tag-0 strings round-tripping.
            out.push_back(inLeft >= 2 && IsUndefinedAnsiByte(u) ? static_cast<char>(u) : '?');
            // Keeps the skip within the remaining input so inLeft cannot wrap.
            skip = std::min(skip, inLeft);
            inPtr += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Pairs become one wchar_t code point; a lone surrogate passes through as its own value.
std::wstring WideString::ToWide() const {
    std::wstring out;
    out.reserve(text_.size());
    for (std::size_t i = 0; i < text_.size(); ++i) {
        char32_t c = text_[i];
        if (IsHighSurrogate(c) && i + 1 < text_.size() && IsLowSurrogate(text_[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// The text is replaced even on failure, when it is left empty.
int WideString::Format(const wchar_t* format, ...) {
    null_ = false;
    va_list args;
    va_start(args, format);
    int n = FormatInto(text_, format, args);
    va_end(args);
    return n;
}

// The formatter's result is dropped, so failure yields an empty, non-null string.
WideString WideString::Formatted(const wchar_t* format, ...) {
    WideString s;
    va_list args;
    va_start(args, format);
    FormatInto(s.text_, format, args);
    va_end(args);
    return s;
}

// Null results only when both are null; with one null, the other is returned unchanged, so null
// plus empty text is empty, non-null text.
WideString WideString::Concatenate(const WideString& a, const WideString& b) {
    if (a.null_ && b.null_) {
        return Null();
    }
    if (a.null_) {
        return b;
    }
    if (b.null_) {
        return a;
    }
    WideString s;
    s.text_.reserve(a.text_.size() + b.text_.size());
    s.text_ = a.text_;
    s.text_ += b.text_;
    return s;
}

// Appending null leaves a null string null; anything else, even empty text, makes it non-null.
void WideString::Append(const WideString& other) {
    if (other.null_) {
        return;
    }
    null_ = false;
    text_ += other.text_;
}

void WideString::AppendChar(char16_t unit) {
    null_ = false;
    text_.push_back(unit);
}

// E.g. Mid(-3) of "abcde" clamps the start to 2 and gives "cde"; a start at or past the end gives
// empty text.
WideString WideString::Mid(long start) const {
    std::size_t s = ClampIndex(start, text_.size());
    if (s >= text_.size()) {
        return WideString();
    }
    return WideString(std::u16string_view(text_).substr(s));
}

// substr cuts the count to what remains; e.g. Mid(1, 10) of "abcde" gives "bcde".
WideString WideString::Mid(long start, long count) const {
    std::size_t s = ClampIndex(start, text_.size());
    std::size_t c = ClampIndex(count, text_.size());
    if (s >= text_.size()) {
        return WideString();
    }
    return WideString(std::u16string_view(text_).substr(s, c));
}

long WideString::FindChar(char16_t unit) const {
    std::size_t p = text_.find(unit);
    return p == std::u16string::npos ? -1 : static_cast<long>(p);
}

long WideString::FindLastChar(char16_t unit) const {
    std::size_t p = text_.rfind(unit);
    return p == std::u16string::npos ? -1 : static_cast<long>(p);
}

// An empty search text counts as absent, -1, not as found at 0.
long WideString::Find(const WideString& text) const {
    if (text.text_.empty()) {
        return -1;
    }
    std::size_t p = text_.find(text.text_);
    return p == std::u16string::npos ? -1 : static_cast<long>(p);
}

// Splits around position p; without it, before takes the whole text. The source is copied
// first, since before or after may be this very string.
bool WideString::SplitAround(long p, WideString& before, WideString& after) const {
    WideString source = *this;
    if (p < 0) {
        before = WideString(std::u16string_view(source.text_));
        after = WideString();
        return false;
    }
    // The unit at p goes to neither side; e.g. "a=b" split at 1 gives "a" and "b".
    before = WideString(std::u16string_view(source.text_).substr(0, static_cast<std::size_t>(p)));
    after = WideString(std::u16string_view(source.text_).substr(static_cast<std::size_t>(p) + 1));
    return true;
}

bool WideString::SplitAtFirst(char16_t unit, WideString& before, WideString& after) const {
    return SplitAround(FindChar(unit), before, after);
}

bool WideString::SplitAtLast(char16_t unit, WideString& before, WideString& after) const {
    return SplitAround(FindLastChar(unit), before, after);
}

// Without a separator the whole text is the name and the directory is empty, the reverse of what
// SplitAtLast leaves; e.g. "a/b/c" gives "a/b" and "c", "c" gives "" and "c". The copy guards
// against directory or name being this string.
void WideString::SplitPathName(char16_t unit, WideString& directory, WideString& name) const {
    WideString source = *this;
    if (!source.SplitAtLast(unit, directory, name)) {
        directory = WideString();
        name = WideString(std::u16string_view(source.text_));
    }
}

// The null flag is kept as it is.
void WideString::DeleteLeft(long n) {
    if (n <= 0) {
        return;
    }
    if (static_cast<std::size_t>(n) >= text_.size()) {
        text_.clear();
    } else {
        text_.erase(0, static_cast<std::size_t>(n));
    }
}

// Strips from both ends every unit that occurs anywhere in set; e.g. "--ab-" with "-" becomes
// "ab", and text made only of set units becomes empty.
void WideString::TrimChars(const WideString& set) {
    if (set.text_.empty() || text_.empty()) {
        return;
    }
    std::size_t first = text_.find_first_not_of(set.text_);
    if (first == std::u16string::npos) {
        text_.clear();
        return;
    }
    std::size_t last = text_.find_last_not_of(set.text_);
    text_ = text_.substr(first, last - first + 1);
}

// Maps each unit alone through towlower, so the result follows the current C locale; surrogate
// units, hence characters above U+FFFF, stay unchanged, as does a unit whose mapping exceeds 16
// bits.
void WideString::ToLower() {
    for (char16_t& u : text_) {
        if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) {
            wint_t m = std::towlower(static_cast<wint_t>(u));
            if (m < 0x10000) {
                u = static_cast<char16_t>(m);
            }
        }
    }
}

// Same rules as ToLower, with towupper.
void WideString::ToUpper() {
    for (char16_t& u : text_) {
        if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) {
            wint_t m = std::towupper(static_cast<wint_t>(u));
            if (m < 0x10000) {
                u = static_cast<char16_t>(m);
            }
        }
    }
}

WideString WideString::Lowered() const {
    WideString s = *this;
    s.ToLower();
    return s;
}

WideString WideString::Uppered() const {
    WideString s = *this;
    s.ToUpper();
    return s;
}

long WideString::Count(char16_t unit) const {
    return static_cast<long>(std::count(text_.begin(), text_.end(), unit));
}

// Replaces non-overlapping matches left to right and returns their count; e.g. "aaa" with "aa" to
// "b" becomes "ba" and returns 1. With no match the text is untouched and 0 returned.
long WideString::ReplaceAll(const WideString& pattern, const WideString& replacement) {
    const std::u16string& pat = pattern.text_;
    if (pat.empty()) {
        return 0;
    }
    long count = 0;
    std::u16string result;
    std::size_t from = 0;
    for (;;) {
        std::size_t p = text_.find(pat, from);
        if (p == std::u16string::npos) {
            break;
        }
        if (count == 0) {
            result.reserve(text_.size());
        }
        result.append(text_, from, p - from);
        result += replacement.text_;
        from = p + pat.size();
        ++count;
    }
    if (count == 0) {
        return 0;
    }
    result.append(text_, from, std::u16string::npos);
    text_ = std::move(result);
    return count;
}

// Null sorts before every non-null string, empty text included; two nulls are not less than each
// other. Other texts compare by unit values.
bool WideString::IsLess(const WideString& other) const {
    if (null_ || other.null_) {
        return null_ && !other.null_;
    }
    return text_ < other.text_;
}

// Mirror of IsLess: any non-null string is greater than null.
bool WideString::IsGreater(const WideString& other) const {
    if (null_ || other.null_) {
        return !null_ && other.null_;
    }
    return text_ > other.text_;
}

}  // namespace farweave
