/*
 * Tests WideString, a UTF-16 string whose null state is kept apart from empty. The tests cover
 * construction, printf-style formatting from wide formats, and conversion to and from UTF-8,
 * wchar_t text and a process-wide ANSI code page. They also cover searching, splitting, editing
 * and how null values combine and order. The last test changes the process-wide code page and sets
 * it back to WINDOWS-1252, the default that FromAnsiIsWindows1252 asserts before it runs.
 */
#include "values/WideString.h"

#include <gtest/gtest.h>

#include <string>

namespace farweave {
namespace {

// Copies the view so that EXPECT_EQ compares and prints std::u16string values.
std::u16string U(const WideString& s) {
    return std::u16string(s.View());
}

// --- construction, null and empty ---

TEST(WideStringTest, DefaultIsEmptyNotNull) {
    WideString s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(s.Length(), 0u);
    // Data() points at a terminated buffer even when the string holds no text.
    EXPECT_EQ(s.Data()[0], u'\0');
}

TEST(WideStringTest, NullReadsAsEmptyButStaysDistinct) {
    WideString null = WideString::Null();
    EXPECT_TRUE(null.IsNull());
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_EQ(null.Length(), 0u);
    EXPECT_EQ(null.Data()[0], u'\0');
    // Null reads like empty through Length and IsEmpty, yet equality still tells the two apart.
    // Copy construction and assignment carry the null state with them.
    EXPECT_FALSE(null == WideString());

    WideString copy = null;
    EXPECT_TRUE(copy.IsNull());

    WideString target(u"text");
    target = null;
    EXPECT_TRUE(target.IsNull());
    EXPECT_TRUE(target.IsEmpty());

    WideString holder(u"a text longer than the inline buffer");
    holder.SetNull();
    EXPECT_TRUE(holder.IsNull());
    EXPECT_TRUE(holder.IsEmpty());
}

TEST(WideStringTest, AssigningTextLeavesNullState) {
    WideString s = WideString::Null();
    s = u"abc";
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(U(s), u"abc");

    s.SetNull();
    // Assigning any text, even a null pointer, clears the null state, and a null pointer yields an
    // empty, non-null string.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_FALSE(s.IsNull());
    EXPECT_TRUE(s.IsEmpty());

    s.SetNull();
    s.Assign(u"xyz", 2);
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(U(s), u"xy");

    s.SetNull();
    s.AssignAnsi("ab", 2);
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(U(s), u"ab");
}

TEST(WideStringTest, ConstructionFromMissingTextIsEmpty) {
    EXPECT_TRUE(WideString(static_cast<const char16_t*>(nullptr)).IsEmpty());
    EXPECT_FALSE(WideString(static_cast<const char16_t*>(nullptr)).IsNull());
    EXPECT_TRUE(WideString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_TRUE(WideString("").IsEmpty());
    EXPECT_TRUE(WideString(u"").IsEmpty());
    EXPECT_TRUE(WideString::FromAnsi(nullptr, 5).IsEmpty());
}

TEST(WideStringTest, ConstructionFromCountCopiesExactlyThatMany) {
    // The count form copies exactly that many units, even though the source text runs on.
    EXPECT_EQ(U(WideString(u"abcdef", 3)), u"abc");
    EXPECT_EQ(U(WideString(u"abcdef", 0)), u"");
}

TEST(WideStringTest, InlineAndHeapSizedTextsKeepTheirUnits) {
    const std::u16string nineteen(19, u'x');
    const std::u16string twenty(20, u'y');
    WideString a(nineteen.c_str());
    WideString b(twenty.c_str());
    EXPECT_EQ(U(a), nineteen);
    EXPECT_EQ(U(b), twenty);
    // Assignment between the 19- and 20-unit texts, then back to a short text, must leave each
    // object with its own units. Any shared or reused storage would show here as a changed a.
    a = b;
    EXPECT_EQ(U(a), twenty);
    b = u"z";
    EXPECT_EQ(U(b), u"z");
    EXPECT_EQ(U(a), twenty);
}

// --- formatting ---

TEST(WideStringTest, FormatPastTheFirstBuffer) {
    const std::wstring long5000(5000, L'q');
    WideString s;
    // 5000 units do not fit the formatter's first buffer, so it must grow and retry. Format
    // returns the number of units produced.
    int n = s.Format(L"%ls", long5000.c_str());
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(s.Length(), 5000u);
    EXPECT_EQ(U(s), std::u16string(5000, u'q'));

    // Just over one buffer once the terminator is counted.
    const std::wstring long4096(4096, L'r');
    // 4096 units need one unit more for the terminator.
    EXPECT_EQ(s.Format(L"%ls", long4096.c_str()), 4096);
    EXPECT_EQ(s.Length(), 4096u);
}

TEST(WideStringTest, FormatNumbersAndWideText) {
    WideString s(u"old text that is replaced");
    // host, colon, 8080, slash, 7, slash and -3 add up to the 14 units returned, and the old
    // longer text is fully replaced.
    EXPECT_EQ(s.Format(L"%ls:%d/%u/%i", L"host", 8080, 7u, -3), 14);
    EXPECT_EQ(U(s), u"host:8080/7/-3");
    EXPECT_EQ(U(WideString::Formatted(L"%05d|%-3d|", 42, 7)), u"00042|7  |");
}

TEST(WideStringTest, FormatLeavesNullState) {
    WideString s = WideString::Null();
    s.Format(L"%d", 1);
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(U(s), u"1");
}

TEST(WideStringTest, FormatOfWideNonBmpGivesSurrogatePair) {
    WideString s;
    // A single wchar_t code point above U+FFFF comes out as a surrogate pair.
    s.Format(L"<%ls>", L"\U0001F600");
    EXPECT_EQ(U(s), u"<\xD83D\xDE00>");
}

// An 8-bit argument the C locale cannot widen is an encoding error, not a buffer too small:
// the formatter must give up at once instead of doubling its buffer up to the limit.
TEST(WideStringTest, FormatEncodingErrorFailsWithEmptyText) {
    WideString s(u"before");
    // The failure returns -1 and leaves the string empty; the previous text is not kept.
    EXPECT_EQ(s.Format(L"%s", "caf\xe9"), -1);
    EXPECT_TRUE(s.IsEmpty());
}

// --- conversions ---

TEST(WideStringTest, WideTextOutsideTheBmpBecomesSurrogatePairs) {
    WideString s = WideString::FromWide(L"a\U0001F600b\U0010FFFF");
    EXPECT_EQ(U(s),
              u"a\xD83D\xDE00"
              u"b\xDBFF\xDFFF");
    EXPECT_EQ(s.ToWide(), L"a\U0001F600b\U0010FFFF");
}

TEST(WideStringTest, ToNarrowIsUtf8) {
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    // One unpaired surrogate anywhere makes the whole result empty instead of a partial
    // conversion.
    const Case cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\xD83D\xDE00", "\xf0\x9f\x98\x80"},
        {u"a\xD800", ""},  // lone high surrogate at the end
        {u"\xD800"
         u"b",
         ""},               // high surrogate without its partner
        {u"x\xDC00y", ""},  // lone low surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideString(c.text).ToNarrow(), c.utf8) << c.utf8;
    }
}

TEST(WideStringTest, ToNarrowWithLimitNeverSplitsASequence) {
    struct Case {
        std::u16string text;
        std::size_t maxBytes;
        std::string utf8;
    };
    // The byte cap stops before any sequence that would not fit whole. For example, "a" plus the
    // euro sign needs 1 + 3 = 4 bytes, so a cap of 3 keeps only "a". Text that cannot be converted
    // gives an empty result whatever the cap.
    const Case cases[] = {
        {u"abc", 10, "abc"},
        {u"abc", 3, "abc"},
        {u"abc", 2, "ab"},
        {u"abc", 0, ""},
        {u"a\u00e9", 2, "a"},  // 2-byte sequence would be cut after 1 byte
        {u"a\u00e9", 3, "a\xc3\xa9"},
        {u"a\u20ac", 2, "a"},        // 3-byte sequence, cut after 1 byte
        {u"a\u20ac", 3, "a"},        // ... and after 2 bytes
        {u"a\xD83D\xDE00", 4, "a"},  // 4-byte sequence, cut after 3 bytes
        {u"a\xD83D\xDE00"
         u"b",
         5, "a\xf0\x9f\x98\x80"},
        {u"a\xD800", 10, ""},  // not convertible at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideString(c.text).ToNarrow(c.maxBytes), c.utf8) << c.maxBytes;
    }
}

TEST(WideStringTest, FromUtf8ReplacesBadBytes) {
    // Each bad byte becomes its own U+FFFD, so an encoded surrogate yields three and an overlong
    // two-byte form yields two.
    EXPECT_EQ(U(WideString::FromUtf8("caf\xc3\xa9")), u"caf\u00e9");
    EXPECT_EQ(U(WideString::FromUtf8("\xf0\x9f\x98\x80")), u"\xD83D\xDE00");
    EXPECT_EQ(U(WideString::FromUtf8("a\xff"
                                     "b")),
              u"a\xFFFD"
              u"b");
    EXPECT_EQ(U(WideString::FromUtf8("a\xc3")), u"a\xFFFD");                    // cut sequence
    EXPECT_EQ(U(WideString::FromUtf8("\xed\xa0\x80")), u"\xFFFD\xFFFD\xFFFD");  // surrogate
    EXPECT_EQ(U(WideString::FromUtf8("\xc0\xaf")), u"\xFFFD\xFFFD");            // overlong
}

TEST(WideStringTest, FromAnsiIsWindows1252) {
    // Fails early if an earlier test left another code page in place, since every row below
    // depends on this one.
    ASSERT_EQ(AnsiCodePage(), "WINDOWS-1252");
    struct Case {
        unsigned char byte;
        char16_t unit;
    };
    // The five bytes the code page leaves undefined map to the code points with the same number.
    // That is what lets every byte survive a round trip in ToAnsiRoundTripsEveryByte.
    const Case cases[] = {
        {0x41, u'A'},
        {0x80, u'\u20ac'},
        {0x8A, u'\u0160'},
        {0x9F, u'\u0178'},
        {0xA0, u'\u00a0'},
        {0xE9, u'\u00e9'},
        {0xFF, u'\u00ff'},
        // Bytes the code page leaves undefined keep their own number.
        {0x81, u'\u0081'},
        {0x8D, u'\u008d'},
        {0x8F, u'\u008f'},
        {0x90, u'\u0090'},
        {0x9D, u'\u009d'},
    };
    for (const Case& c : cases) {
        const char bytes[3] = {'<', static_cast<char>(c.byte), '>'};
        const std::u16string expected = {u'<', c.unit, u'>'};
        EXPECT_EQ(U(WideString::FromAnsi(bytes, 3)), expected) << int{c.byte};
    }
    // The char* constructor also decodes through the ANSI code page, not as UTF-8.
    EXPECT_EQ(U(WideString("caf\xe9 \x80"
                           "5")),
              u"caf\u00e9 \u20ac"
              u"5");
    EXPECT_EQ(U(WideString::FromAnsi("\x81\x8d\x8f\x90\x9d", 5)),
              u"\u0081\u008d\u008f\u0090\u009d");
}

TEST(WideStringTest, ToAnsiRoundTripsEveryByte) {
    std::string all;
    // Covers every byte from 1 to 255. The equal length shows that each byte becomes exactly one
    // unit.
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    WideString wide = WideString::FromAnsi(all.data(), all.size());
    EXPECT_EQ(wide.Length(), all.size());
    EXPECT_EQ(wide.ToAnsi(), all);
}

TEST(WideStringTest, ToAnsiMarksWhatTheCodePageCannotCarry) {
    struct Case {
        std::u16string text;
        std::string ansi;
    };
    // A character the code page lacks becomes one question mark. A surrogate pair counts as one
    // character, and a lone surrogate is marked alone, so the next unit survives.
    const Case cases[] = {
        {u"", ""},
        {u"caf\u00e9 \u20ac", "caf\xe9 \x80"},
        {u"a\u4e2d"
         u"b",
         "a?b"},
        {u"a\xD83D\xDE00"
         u"b",
         "a?b"},  // a pair is one character, one mark
        {u"a\xD800"
         u"b",
         "a?b"},  // a lone high surrogate does not swallow its neighbour
        {u"a\xDC00"
         u"b",
         "a?b"},
        {u"a\xD800", "a?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideString(c.text).ToAnsi(), c.ansi) << c.ansi;
    }
}

TEST(WideStringTest, ResourceTextIsCutTo1023BytesOnACharacterBoundary) {
    struct Case {
        std::string text;
        std::u16string expected;
    };
    // FromResourceText keeps at most 1023 bytes of UTF-8 and drops a sequence that would cross the
    // limit. With 1022 a's, the two-byte e-acute would end at byte 1024, so it goes. With 1021 a's
    // it ends exactly at 1023 and stays, while a three-byte sequence after 1021 would again reach
    // 1024.
    const Case cases[] = {
        {std::string(1023, 'a'), std::u16string(1023, u'a')},
        {std::string(1100, 'a'), std::u16string(1023, u'a')},
        // The two-byte e-acute would straddle byte 1023: dropped whole.
        {std::string(1022, 'a') + "\xc3\xa9", std::u16string(1022, u'a')},
        {std::string(1021, 'a') + "\xc3\xa9", std::u16string(1021, u'a') + u"\u00e9"},
        {std::string(1021, 'a') + "\xe2\x82\xac", std::u16string(1021, u'a')},
        {"short", u"short"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(WideString::FromResourceText(c.text)), c.expected) << c.text.size();
    }
}

// --- editing ---

TEST(WideStringTest, ReplaceAll) {
    struct Case {
        std::u16string text, pattern, replacement, result;
        long count;
    };
    // Matches are found left to right without overlap and counted: "aaa" with pattern "aa"
    // replaces at 0 and leaves the final "a", giving "ba". An empty pattern replaces nothing and
    // returns 0.
    const Case cases[] = {
        {u"aaa", u"aa", u"b", u"ba", 1},     {u"one\ntwo\n", u"\n", u"\\n", u"one\\ntwo\\n", 2},
        {u"abc", u"", u"x", u"abc", 0},      {u"abc", u"z", u"x", u"abc", 0},
        {u"", u"a", u"x", u"", 0},           {u"a-b-c", u"-", u"", u"abc", 2},
        {u"aa", u"a", u"aa", u"aaaa", 2},  // replacements are not scanned again
        {u"abab", u"ab", u"ab", u"abab", 2}, {u"xyz", u"xyz", u"", u"", 1},
    };
    for (const Case& c : cases) {
        WideString s(c.text);
        EXPECT_EQ(s.ReplaceAll(WideString(c.pattern), WideString(c.replacement)), c.count);
        EXPECT_EQ(U(s), c.result);
    }
}

TEST(WideStringTest, TrimChars) {
    struct Case {
        std::u16string text, set, result;
    };
    // Any unit found in the set is removed from both ends until a unit outside it is reached,
    // while inner units stay. An empty set removes nothing.
    const Case cases[] = {
        {u"  ab  ", u" ", u"ab"},
        {u" \t ab c\t ", u" \t", u"ab c"},
        {u"xxabxx", u"x", u"ab"},
        {u"-a-b-", u"-", u"a-b"},
        {u"abc", u"", u"abc"},
        {u"xxx", u"x", u""},
        {u"", u"x", u""},
        {u"abc", u"xyz", u"abc"},
        {u"\r\nline\r\n", u"\r\n", u"line"},
    };
    for (const Case& c : cases) {
        WideString s(c.text);
        s.TrimChars(WideString(c.set));
        EXPECT_EQ(U(s), c.result);
    }
}

TEST(WideStringTest, Mid) {
    const WideString s(u"abcdef");
    struct Case {
        long start;
        long count;  // -100 means the one-argument form
        std::u16string result;
    };
    // A negative start counts from the end (-3 gives "def"), and a start before the beginning
    // clamps to 0. A start at or past the end gives empty text. A count past the end is cut short,
    // and a negative count means the rest (2, -2 gives "cdef").
    const Case cases[] = {
        {0, -100, u"abcdef"}, {-3, -100, u"def"},     {2, 10, u"cdef"}, {6, -100, u""},
        {7, -100, u""},       {-10, -100, u"abcdef"}, {1, 2, u"bc"},    {0, 0, u""},
        {6, 1, u""},          {2, -2, u"cdef"},       {-2, 5, u"ef"},   {-100, 2, u"ab"},
    };
    for (const Case& c : cases) {
        WideString part = c.count == -100 ? s.Mid(c.start) : s.Mid(c.start, c.count);
        EXPECT_EQ(U(part), c.result) << c.start << "," << c.count;
        EXPECT_FALSE(part.IsNull());
    }
}

TEST(WideStringTest, FindAndCount) {
    const WideString s(u"a\\b\\c.txt");
    // Positions are zero-based and -1 means not found. Find is case-sensitive and returns -1 both
    // for an empty pattern and for one longer than the text.
    EXPECT_EQ(s.FindChar(u'\\'), 1);
    EXPECT_EQ(s.FindLastChar(u'\\'), 3);
    EXPECT_EQ(s.FindChar(u'z'), -1);
    EXPECT_EQ(s.FindLastChar(u'z'), -1);
    EXPECT_EQ(s.Find(WideString(u"c.t")), 4);
    EXPECT_EQ(s.Find(WideString(u"C.T")), -1);
    EXPECT_EQ(s.Find(WideString()), -1);
    EXPECT_EQ(s.Find(WideString(u"a\\b\\c.txt!")), -1);
    EXPECT_EQ(s.Count(u'\\'), 2);
    EXPECT_EQ(s.Count(u'q'), 0);
    EXPECT_EQ(WideString().FindChar(u'a'), -1);
}

TEST(WideStringTest, Splits) {
    struct Case {
        std::u16string text;
        bool last;
        bool found;
        std::u16string before, after;
    };
    // The separator itself goes to neither side. When it is absent the result is false, the whole
    // text goes to before and after is emptied, overwriting the stale text.
    const Case cases[] = {
        {u"C:\\dir\\file.txt", true, true, u"C:\\dir", u"file.txt"},
        {u"C:\\dir\\file.txt", false, true, u"C:", u"dir\\file.txt"},
        {u"file.txt", true, false, u"file.txt", u""},
        {u"file.txt", false, false, u"file.txt", u""},
        {u"\\lead", false, true, u"", u"lead"},
        {u"trail\\", true, true, u"trail", u""},
        {u"", true, false, u"", u""},
    };
    for (const Case& c : cases) {
        const WideString s(c.text);
        WideString before(u"stale"), after(u"stale");
        bool found =
            c.last ? s.SplitAtLast(u'\\', before, after) : s.SplitAtFirst(u'\\', before, after);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(U(before), c.before);
        EXPECT_EQ(U(after), c.after);
    }
}

TEST(WideStringTest, SplitIntoItself) {
    WideString s(u"key=value=more");
    WideString rest;
    // The source may also be one of the outputs, and both parts must still come from the original
    // text.
    EXPECT_TRUE(s.SplitAtFirst(u'=', s, rest));
    EXPECT_EQ(U(s), u"key");
    EXPECT_EQ(U(rest), u"value=more");

    WideString t(u"key=value=more");
    WideString head;
    EXPECT_TRUE(t.SplitAtLast(u'=', head, t));
    EXPECT_EQ(U(head), u"key=value");
    EXPECT_EQ(U(t), u"more");
}

TEST(WideStringTest, SplitPathName) {
    struct Case {
        std::u16string path, directory, name;
    };
    // With no separator, or only a leading one, the directory is empty and the rest is the name.
    const Case cases[] = {
        {u"C:\\Broker\\jobs\\nightly", u"C:\\Broker\\jobs", u"nightly"},
        {u"nightly", u"", u"nightly"},
        {u"\\nightly", u"", u"nightly"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        WideString directory(u"stale"), name(u"stale");
        WideString(c.path).SplitPathName(u'\\', directory, name);
        EXPECT_EQ(U(directory), c.directory);
        EXPECT_EQ(U(name), c.name);
    }
    WideString self(u"dir\\name");
    WideString directory;
    // The name output here is the source object itself.
    self.SplitPathName(u'\\', directory, self);
    EXPECT_EQ(U(directory), u"dir");
    EXPECT_EQ(U(self), u"name");
}

TEST(WideStringTest, DeleteLeft) {
    struct Case {
        long n;
        std::u16string result;
    };
    // DeleteLeft removes n units from the front: a count past the length empties the string, and a
    // negative one leaves it unchanged.
    const Case cases[] = {{0, u"abcdef"}, {2, u"cdef"}, {5, u"f"},
                          {6, u""},       {99, u""},    {-1, u"abcdef"}};
    for (const Case& c : cases) {
        WideString s(u"abcdef");
        s.DeleteLeft(c.n);
        EXPECT_EQ(U(s), c.result) << c.n;
    }
}

enum class Kind { kNull, kEmpty, kText };

// Builds a null, an empty or a text string, so one table can cover each pairing of the three
// states.
WideString Make(Kind kind, const char16_t* text) {
    switch (kind) {
        case Kind::kNull:
            return WideString::Null();
        case Kind::kEmpty:
            return WideString();
        case Kind::kText:
            break;
    }
    return WideString(text);
}

TEST(WideStringTest, ConcatenateNullRules) {
    struct Case {
        Kind a, b;
        bool null;
        std::u16string result;
    };
    // The result is null only when both inputs are null; null joined with empty gives an empty,
    // non-null string.
    const Case cases[] = {
        {Kind::kNull, Kind::kNull, true, u""},     {Kind::kNull, Kind::kText, false, u"bb"},
        {Kind::kText, Kind::kNull, false, u"aa"},  {Kind::kText, Kind::kText, false, u"aabb"},
        {Kind::kNull, Kind::kEmpty, false, u""},   {Kind::kEmpty, Kind::kNull, false, u""},
        {Kind::kEmpty, Kind::kText, false, u"bb"},
    };
    for (const Case& c : cases) {
        WideString r = WideString::Concatenate(Make(c.a, u"aa"), Make(c.b, u"bb"));
        EXPECT_EQ(r.IsNull(), c.null);
        EXPECT_EQ(U(r), c.result);
    }
}

TEST(WideStringTest, AppendNullRules) {
    struct Case {
        Kind self, other;
        bool null;
        std::u16string result;
    };
    // Append follows the same rule: self stays null only when both sides are null.
    const Case cases[] = {
        {Kind::kNull, Kind::kNull, true, u""},      {Kind::kText, Kind::kNull, false, u"aa"},
        {Kind::kNull, Kind::kText, false, u"bb"},   {Kind::kNull, Kind::kEmpty, false, u""},
        {Kind::kText, Kind::kText, false, u"aabb"}, {Kind::kEmpty, Kind::kText, false, u"bb"},
    };
    for (const Case& c : cases) {
        WideString s = Make(c.self, u"aa");
        s.Append(Make(c.other, u"bb"));
        EXPECT_EQ(s.IsNull(), c.null);
        EXPECT_EQ(U(s), c.result);
    }
}

TEST(WideStringTest, AppendGrowsPastTheInlineBuffer) {
    WideString s = WideString::Null();
    std::u16string expected;
    for (int i = 0; i < 100; ++i) {
        char16_t unit = static_cast<char16_t>(u'a' + i % 26);
        // The first AppendChar clears the null state of s.
        s.AppendChar(unit);
        expected.push_back(unit);
    }
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(U(s), expected);
    // Appending s to itself must read its old contents while its own storage grows.
    s.Append(s);
    EXPECT_EQ(U(s), expected + expected);
}

TEST(WideStringTest, OrderingNullRules) {
    struct Case {
        Kind a;
        const char16_t* textA;
        Kind b;
        const char16_t* textB;
        bool less, greater;
    };
    // Null orders below empty, and empty below any text. Text compares unit by unit, so "B" (0x42)
    // orders before "a" (0x61), and a prefix orders before the longer text.
    const Case cases[] = {
        {Kind::kNull, u"", Kind::kNull, u"", false, false},
        {Kind::kNull, u"", Kind::kEmpty, u"", true, false},
        {Kind::kNull, u"", Kind::kText, u"a", true, false},
        {Kind::kEmpty, u"", Kind::kNull, u"", false, true},
        {Kind::kText, u"a", Kind::kNull, u"", false, true},
        {Kind::kEmpty, u"", Kind::kEmpty, u"", false, false},
        {Kind::kEmpty, u"", Kind::kText, u"a", true, false},
        {Kind::kText, u"abc", Kind::kText, u"abd", true, false},
        {Kind::kText, u"abc", Kind::kText, u"ab", false, true},
        {Kind::kText, u"B", Kind::kText, u"a", true, false},  // unit by unit, case counts
        {Kind::kText, u"same", Kind::kText, u"same", false, false},
    };
    for (const Case& c : cases) {
        WideString a = Make(c.a, c.textA);
        WideString b = Make(c.b, c.textB);
        EXPECT_EQ(a.IsLess(b), c.less);
        EXPECT_EQ(a.IsGreater(b), c.greater);
    }
}

TEST(WideStringTest, Differs) {
    // The comparison is exact and case-sensitive. A default string and u"" do not differ.
    EXPECT_FALSE(WideString(u"3.0.2").Differs(WideString(u"3.0.2")));
    EXPECT_TRUE(WideString(u"3.0.2").Differs(WideString(u"3.0.3")));
    EXPECT_TRUE(WideString(u"host").Differs(WideString(u"HOST")));
    EXPECT_TRUE(WideString(u"ab").Differs(WideString(u"abc")));
    EXPECT_FALSE(WideString().Differs(WideString(u"")));
}

TEST(WideStringTest, CaseMapping) {
    WideString s(u"Mixed Case 123 _-");
    // Uppered and Lowered return changed copies and leave s alone, while ToUpper and ToLower
    // change it in place.
    EXPECT_EQ(U(s.Uppered()), u"MIXED CASE 123 _-");
    EXPECT_EQ(U(s.Lowered()), u"mixed case 123 _-");
    EXPECT_EQ(U(s), u"Mixed Case 123 _-");
    s.ToUpper();
    EXPECT_EQ(U(s), u"MIXED CASE 123 _-");
    s.ToLower();
    EXPECT_EQ(U(s), u"mixed case 123 _-");

    // Surrogates are left alone whatever the locale says.
    WideString pair(u"a\xD83D\xDE00");
    EXPECT_EQ(U(pair.Uppered()), u"A\xD83D\xDE00");

    WideString null = WideString::Null();
    null.ToUpper();
    // Case mapping keeps a null string null.
    EXPECT_TRUE(null.IsNull());
}

}  // namespace
}  // namespace farweave

namespace farweave {
namespace {

TEST(AnsiCodePageTest, MachineWideCodePageIsCheckedAndApplied) {
    // An unknown name is refused and leaves the current code page in place. The byte 0xC0 then
    // decodes differently under CP1251 and WINDOWS-1252, which proves the switch is applied.
    // Ending on WINDOWS-1252 restores the default that other tests expect.
    EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-CODE-PAGE"));
    EXPECT_EQ(AnsiCodePage(), "WINDOWS-1252");
    ASSERT_TRUE(SetAnsiCodePage("CP1251"));
    EXPECT_EQ(WideString::FromAnsi("\xC0", 1).View(), std::u16string_view(u"\u0410"));
    ASSERT_TRUE(SetAnsiCodePage("WINDOWS-1252"));
    EXPECT_EQ(WideString::FromAnsi("\xC0", 1).View(), std::u16string_view(u"\u00C0"));
}

}  // namespace
}  // namespace farweave
