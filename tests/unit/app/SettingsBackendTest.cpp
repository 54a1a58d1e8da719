/*
 * Checks the settings backend's contract through the in-memory backend. Two key numbers map to
 * fixed paths and every other number to none. Text reads copy a value's stored bytes whatever its
 * type, number reads convert by stored type, and writes keep text and number types apart. The
 * backend's values table is filled and inspected directly, and its failReads and failWrites flags
 * make reads or writes fail. Each test builds its own backend, so no test depends on another.
 */
#include "app/SettingsBackend.h"

#include <gtest/gtest.h>

#include "app/MemorySettingsBackend.h"

namespace farweave {
namespace {

constexpr int kServer = SettingsBackend::kServerKey;
constexpr int kMonitorKey = SettingsBackend::kMonitorKey;
// The path KeyPath gives for kMonitorKey, so values set under it are what reads through
// kMonitorKey find.
constexpr std::string_view kMonitorPath = "Software\\VRELS\\Rodivez Avidezo";

TEST(SettingsBackendTest, KeyPaths) {
    EXPECT_EQ(SettingsBackend::KeyPath(kServer), "Software\\VRELS");
    EXPECT_EQ(SettingsBackend::KeyPath(kMonitorKey), kMonitorPath);
    // Numbers other than the two keys, such as 2 and -1, give an empty path; the failure tests
    // below use such numbers as keys with no path.
    EXPECT_TRUE(SettingsBackend::KeyPath(2).empty());
    EXPECT_TRUE(SettingsBackend::KeyPath(-1).empty());
}

TEST(SettingsBackendTest, ReadTextCopiesTheBytesWhateverTheType) {
    MemorySettingsBackend backend;
    backend.values.SetText(kMonitorPath, "Text", WideString(u"abc"));
    backend.values.SetExpandText(kMonitorPath, "Expand", WideString(u"$HOME/x"));
    backend.values.SetNumber(kMonitorPath, "Number", 0x1c52);

    WideString text(u"old");
    // A limit of 4 leaves room for the three characters and the terminating zero.
    EXPECT_TRUE(backend.ReadText(kMonitorKey, "text", 4, text));
    EXPECT_EQ(text.Text(), u"abc");
    // Expandable text comes back exactly as stored, with "$HOME" not expanded.
    EXPECT_TRUE(backend.ReadText(kMonitorKey, "Expand", 100, text));
    EXPECT_EQ(text.Text(), u"$HOME/x");
    // Four little-endian bytes 52 1c 00 00, read up to the first zero.
    EXPECT_TRUE(backend.ReadText(kMonitorKey, "Number", 4, text));
    // Each byte before the zero becomes one character, so two characters come back.
    EXPECT_EQ(text.Text(), u"R\x1c");
}

TEST(SettingsBackendTest, ReadTextFailures) {
    MemorySettingsBackend backend;
    backend.values.SetText(kMonitorPath, "Text", WideString(u"abc"));
    backend.values.SetNumber(kMonitorPath, "Number", 1);
    WideString text(u"old");
    // The terminating zero must fit too.
    EXPECT_FALSE(backend.ReadText(kMonitorKey, "Text", 3, text));
    // A failed read empties the output rather than leaving "old" in it.
    EXPECT_TRUE(text.IsEmpty());
    // The number's four bytes do not fit in a limit of 3.
    EXPECT_FALSE(backend.ReadText(kMonitorKey, "Number", 3, text));
    EXPECT_FALSE(backend.ReadText(kMonitorKey, "Absent", 100, text));
    // The value exists only under the monitor path, so the same name under the server key is
    // absent.
    EXPECT_FALSE(backend.ReadText(kServer, "Text", 100, text));
    EXPECT_FALSE(backend.ReadText(7, "Text", 100, text));
    // With failReads set, even a present value that fits is refused.
    backend.failReads = true;
    EXPECT_FALSE(backend.ReadText(kMonitorKey, "Text", 100, text));
}

TEST(SettingsBackendTest, ReadNumberByStoredType) {
    const struct {
        const char* label;
        RegistryValue stored;
        std::int32_t expected;
    } cases[] = {
        {"number", RegistryValue::Number(7251), 7251},
        {"number above 2^31", RegistryValue::Number(0xFFFFFFFFu), -1},
        {"expandable decimal", RegistryValue::ExpandText(WideString(u"7251")), 7251},
        {"expandable, blanks and sign", RegistryValue::ExpandText(WideString(u" \t-12x")), -12},
        {"expandable, no digits", RegistryValue::ExpandText(WideString(u"abc")), 0},
        {"expandable, too large", RegistryValue::ExpandText(WideString(u"99999999999")),
         2147483647},
        {"expandable, too small", RegistryValue::ExpandText(WideString(u"-99999999999")),
         -2147483647 - 1},
        // Plain text is read as decimal too, never as its bytes.
        {"plain text", RegistryValue::Text(WideString(u"17251")), 17251},
        {"plain text shorter than four bytes", RegistryValue::Text(WideString(u"12")), 12},
        {"plain text, blanks and sign", RegistryValue::Text(WideString(u" -7")), -7},
        {"empty plain text", RegistryValue::Text(WideString()), 0},
        {"plain text, no digits", RegistryValue::Text(WideString(u"port")), 0},
    };
    // Stored numbers are taken as signed 32-bit, so 0xFFFFFFFF reads as -1. Text of either kind is
    // parsed as decimal after leading blanks and an optional sign, and parsing stops at the first
    // non-digit. Text with no digits gives 0, and the result saturates at the int32 limits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemorySettingsBackend backend;
        backend.values.Set("Software\\VRELS", "WinSockPort", c.stored);
        // 99 shows that a successful read overwrites the output.
        std::int32_t number = 99;
        EXPECT_TRUE(backend.ReadNumber(kServer, "WinSockPort", number));
        EXPECT_EQ(number, c.expected);
    }
}

// A failed ReadNumber sets the output to 0, both for an absent name and for key 5, which has no
// path.
TEST(SettingsBackendTest, FailedReadNumberGivesZero) {
    MemorySettingsBackend backend;
    std::int32_t number = 99;
    EXPECT_FALSE(backend.ReadNumber(kMonitorKey, "Absent", number));
    EXPECT_EQ(number, 0);
    number = 99;
    EXPECT_FALSE(backend.ReadNumber(5, "Absent", number));
    EXPECT_EQ(number, 0);
}

TEST(SettingsBackendTest, WritesStoreTextAndNumberTypes) {
    MemorySettingsBackend backend;
    EXPECT_TRUE(backend.WriteText(kMonitorKey, "T", WideString(u"text")));
    EXPECT_TRUE(backend.WriteNumber(kMonitorKey, "N", -2));
    // Key 3 has no path, so the write fails.
    EXPECT_FALSE(backend.WriteNumber(3, "N", 1));
    const RegistryValue* t = backend.values.Find(kMonitorPath, "T");
    const RegistryValue* n = backend.values.Find(kMonitorPath, "N");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(t->type, RegistryValueType::Text);
    EXPECT_EQ(t->text.Text(), u"text");
    EXPECT_EQ(n->type, RegistryValueType::Number);
    // -2 is stored as a number with the same bits, read as unsigned.
    EXPECT_EQ(n->number, 0xFFFFFFFEu);

    // A refused write leaves the earlier value in place.
    backend.failWrites = true;
    EXPECT_FALSE(backend.WriteText(kMonitorKey, "T", WideString(u"other")));
    EXPECT_EQ(backend.values.Find(kMonitorPath, "T")->text.Text(), u"text");
}

}  // namespace
}  // namespace farweave
