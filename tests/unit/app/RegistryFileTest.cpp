/*
 * Tests RegistryFile, which parses, holds, edits and writes the settings text format. The format
 * has a "Farweave Settings 1" header, bracketed key lines, and quoted name=value lines holding
 * text, expand text or dword numbers. A table drives Parse and checks its status, value count and
 * case-insensitive lookups. Other tests cover quoting round trips, the exact serialised layout,
 * and comments and unknown lines surviving edits. The rest check typed lookups and removal, saves
 * with mode 0600 that leave the old file intact on failure, load statuses, and paths taken from
 * environment variables.
 */
#include "app/RegistryFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "TempDir.h"
#include "app/MachineSettings.h"
#include "app/SettingsKeys.h"

namespace farweave {
namespace {

using testing::TempDir;

constexpr std::string_view kKey = "Software\\VRELS\\Rodivez Avidezo";

// valueCount counts every value Parse kept, including names not listed in expect.
struct ParseCase {
    const char* label;
    std::string text;
    RegistryLoadStatus status;
    // name -> expected value, looked up in kKey; nullopt = must be absent
    std::vector<std::pair<std::string, std::optional<RegistryValue>>> expect;
    std::size_t valueCount;
};

// Type is compared as well, so Text and ExpandText with the same string count as different.
bool SameValue(const RegistryValue& a, const RegistryValue& b) {
    return a.type == b.type && a.number == b.number && a.text == b.text;
}

// The layout Serialise writes: header, blank line, key line.
const std::string kHead = "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n";

std::vector<ParseCase> ParseCases() {
    using V = RegistryValue;
    // dword takes at most eight hex digits, so nine digits, no digits or a non-hex digit each drop
    // only that line. In the malformed rows, "Trail" ends in an escaped quote and so is
    // unterminated. An empty "[]" line leaves the current key in force, which is why "Good" is
    // still found under kKey. An unknown escape such as \x keeps its backslash.
    return {
        {"three kinds",
         kHead + "\"Server\"=\"broker.example\"\n\"Port\"=dword:00001c52\n"
                 "\"OutputFile\"=expand:\"$HOME/debug.txt\"\n",
         RegistryLoadStatus::Loaded,
         {{"Server", V::Text(u"broker.example")},
          {"Port", V::Number(7250)},
          {"OutputFile", V::ExpandText(u"$HOME/debug.txt")}},
         3},
        {"names and keys ignore case",
         "Farweave Settings 1\n[software\\vrels\\RODIVEZ avidezo]\n\"SERVER\"=\"x\"\n",
         RegistryLoadStatus::Loaded,
         {{"server", V::Text(u"x")}},
         1},
        {"CRLF, BOM, comments, blanks around =",
         "\xEF\xBB\xBF\r\n  Farweave Settings 1\r\n; note\r\n[Software\\VRELS\\Rodivez "
         "Avidezo]\r\n# other\r\n  \"A\" = dword:1  \r\n\"B\"=\"b\"\r\n",
         RegistryLoadStatus::Loaded,
         {{"A", V::Number(1)}, {"B", V::Text(u"b")}},
         2},
        {"escapes",
         kHead + R"("T"="a\\b\"c\nd\re\tf\xg")" + "\n",
         RegistryLoadStatus::Loaded,
         {{"T", V::Text(u"a\\b\"c\nd\re\tf\\xg")}},
         1},
        {"utf-8 text",
         kHead + "\"U\"=\"caf\xC3\xA9 \xF0\x9F\x98\x80\"\n",
         RegistryLoadStatus::Loaded,
         {{"U", V::Text(u"caf\u00e9 \U0001F600")}},
         1},
        {"dword bounds",
         kHead + "\"Max\"=dword:FFFFFFFF\n\"Nine\"=dword:123456789\n\"Empty\"=dword:\n"
                 "\"Bad\"=dword:12g4\n\"Ok\"=dword:0\n",
         RegistryLoadStatus::Loaded,
         {{"Max", V::Number(0xFFFFFFFFu)},
          {"Nine", std::nullopt},
          {"Empty", std::nullopt},
          {"Bad", std::nullopt},
          {"Ok", V::Number(0)}},
         2},
        {"malformed lines are skipped, the rest loads",
         kHead + "\"Open\"=\"no end\n\"Tail\"=\"x\" junk\nNoQuotes=\"x\"\n\"NoEq\" \"x\"\n"
                 "\"Hex\"=hex:01,02\n\"Trail\"=\"x\\\"\n[]\n\"Good\"=\"yes\"\n",
         RegistryLoadStatus::Loaded,
         {{"Open", std::nullopt},
          {"Tail", std::nullopt},
          {"NoEq", std::nullopt},
          {"Hex", std::nullopt},
          {"Trail", std::nullopt},
          {"Good", V::Text(u"yes")}},
         1},
        {"value before any key is skipped",
         "Farweave Settings 1\n\"Lost\"=\"x\"\n[Software\\VRELS\\Rodivez Avidezo]\n\"K\"=\"k\"\n",
         RegistryLoadStatus::Loaded,
         {{"Lost", std::nullopt}, {"K", V::Text(u"k")}},
         1},
        {"later duplicate wins",
         kHead + "\"D\"=\"first\"\n\"d\"=\"second\"\n",
         RegistryLoadStatus::Loaded,
         {{"D", V::Text(u"second")}},
         1},
        {"missing header",
         "[Software\\VRELS\\Rodivez Avidezo]\n\"A\"=\"a\"\n",
         RegistryLoadStatus::NoHeader,
         {{"A", std::nullopt}},
         0},
        {"comment before header",
         "; hi\n" + kHead + "\"A\"=\"a\"\n",
         RegistryLoadStatus::NoHeader,
         {{"A", std::nullopt}},
         0},
        {"wrong header version",
         "Farweave Settings 2\n[Software\\VRELS\\Rodivez Avidezo]\n",
         RegistryLoadStatus::NoHeader,
         {},
         0},
        {"empty text", "", RegistryLoadStatus::NoHeader, {}, 0},
        {"header only", "Farweave Settings 1", RegistryLoadStatus::Loaded, {}, 0},
        {"oversize",
         kHead + "\"A\"=\"a\"\n" + std::string(RegistryFile::kMaxFileSize, ';'),
         RegistryLoadStatus::TooLarge,
         {{"A", std::nullopt}},
         0},
    };
}

TEST(RegistryFileTest, ParseTable) {
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.label);
        // status starts at Missing, which no row expects, so each expectation passes only if Parse
        // writes the status.
        RegistryLoadStatus status = RegistryLoadStatus::Missing;
        RegistryFile file = RegistryFile::Parse(c.text, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(file.ValueCount(), c.valueCount);
        for (const auto& [name, value] : c.expect) {
            SCOPED_TRACE(name);
            const RegistryValue* found = file.Find(kKey, name);
            if (!value) {
                EXPECT_EQ(found, nullptr);
            } else {
                ASSERT_NE(found, nullptr);
                EXPECT_TRUE(SameValue(*found, *value));
            }
        }
    }
}

TEST(RegistryFileTest, ExactlyTheSizeLimitStillLoads) {
    std::string text = kHead + "\"A\"=\"a\"\n";
    // Pads with line breaks to exactly kMaxFileSize; the limit is inclusive, while the oversize
    // row one byte or more over it gives TooLarge.
    text += std::string(RegistryFile::kMaxFileSize - text.size(), '\n');
    ASSERT_EQ(text.size(), RegistryFile::kMaxFileSize);
    RegistryLoadStatus status{};
    EXPECT_NE(RegistryFile::Parse(text, &status).Find(kKey, "A"), nullptr);
    EXPECT_EQ(status, RegistryLoadStatus::Loaded);
}

TEST(RegistryFileTest, QuotingRoundTrips) {
    const std::vector<std::u16string> texts = {
        u"",          u"plain",          u"back\\slash", u"\"quoted\"", u"line\nfeed\r\n",
        u"tab\there", u"\\n not a feed", u"caf\u00e9",   u"\U0001F600", u"trailing \\",
    };
    RegistryFile file;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each name holds a quote and ends in a backslash, so name quoting is exercised along with
        // value quoting.
        std::string name = "Name \"" + std::to_string(i) + "\\";
        file.SetText(kKey, name, WideString(texts[i]));
        file.SetExpandText("Other", name, WideString(texts[i]));
    }
    file.SetNumber(kKey, "Num", 0xDEADBEEF);
    std::string text = file.Serialise();
    RegistryLoadStatus status{};
    RegistryFile back = RegistryFile::Parse(text, &status);
    ASSERT_EQ(status, RegistryLoadStatus::Loaded);
    EXPECT_EQ(back.ValueCount(), file.ValueCount());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string name = "Name \"" + std::to_string(i) + "\\";
        SCOPED_TRACE(name);
        const RegistryValue* v = back.Find(kKey, name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, RegistryValueType::Text);
        EXPECT_EQ(v->text.Text(), texts[i]);
        // Stored under "Other" and found as "other": key lookups ignore case.
        v = back.Find("other", name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, RegistryValueType::ExpandText);
        EXPECT_EQ(v->text.Text(), texts[i]);
    }
    std::uint32_t n = 0;
    EXPECT_TRUE(back.FindNumber(kKey, "NUM", n));
    EXPECT_EQ(n, 0xDEADBEEFu);
    // Serialising the parsed copy gives the same text, so the written form is stable across a
    // second round.
    EXPECT_EQ(back.Serialise(), text);
}

TEST(RegistryFileTest, SerialisedFormIsTheDocumentedOne) {
    RegistryFile file;
    file.SetText(kKey, "Server", WideString(u"broker.example"));
    file.SetNumber(kKey, "Port", 7250);
    file.SetExpandText(kKey, "OutputFile", WideString(u"$HOME/debug.txt"));
    // 7250 is 0x1c52, written as 00001c52.
    EXPECT_EQ(file.Serialise(),
              "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
              "\"Server\"=\"broker.example\"\n\"Port\"=dword:00001c52\n"
              "\"OutputFile\"=expand:\"$HOME/debug.txt\"\n");
}

TEST(RegistryFileTest, CommentsAndUnknownLinesSurviveARewrite) {
    std::string text =
        kHead + "; keep me\n\"Port\"=dword:10\n\"Broken\"=dword:xyz\n\"Server\"=\"a\"\n";
    RegistryFile file = RegistryFile::Parse(text);
    file.SetNumber(kKey, "PORT", 0x20);
    file.SetText(kKey, "New", WideString(u"n"));
    // Setting "PORT" rewrites the existing Port line in place and keeps its spelling. A new name
    // is appended after the last line of its key, and the unparsable Broken line is kept verbatim.
    EXPECT_EQ(file.Serialise(), kHead +
                                    "; keep me\n\"Port\"=dword:00000020\n\"Broken\"=dword:xyz\n"
                                    "\"Server\"=\"a\"\n\"New\"=\"n\"\n");
}

TEST(RegistryFileTest, LoneSurrogateIsKeptAsAReplacementNotAnEmptyText) {
    RegistryFile file;
    // 0xD800 is a high surrogate with no low one after it, so it cannot be encoded as UTF-8 and
    // must come back as U+FFFD.
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    file.SetText(kKey, "S", WideString(broken));
    WideString back;
    ASSERT_TRUE(RegistryFile::Parse(file.Serialise()).FindText(kKey, "S", back));
    EXPECT_EQ(back.Text(), u"a\uFFFDb");
}

TEST(RegistryFileTest, SetRemoveAndTypedLookups) {
    RegistryFile file;
    EXPECT_FALSE(file.HasKey(kKey));
    file.SetNumber(kKey, "N", 5);
    file.SetText(kKey, "T", WideString(u"t"));
    EXPECT_TRUE(file.HasKey("SOFTWARE\\vrels\\rodivez avidezo"));
    std::uint32_t n = 0;
    WideString t;
    // Typed lookups fail on a value of the other type.
    EXPECT_FALSE(file.FindNumber(kKey, "T", n));
    EXPECT_FALSE(file.FindText(kKey, "N", t));
    EXPECT_TRUE(file.FindText(kKey, "t", t));
    EXPECT_EQ(t.Text(), u"t");
    // Setting text on an existing number name, matched without regard to case, replaces both its
    // type and its value.
    file.SetText(kKey, "n", WideString(u"now text"));
    EXPECT_TRUE(file.FindText(kKey, "N", t));
    EXPECT_TRUE(file.Remove(kKey, "N"));
    // Removing a name or key that does not exist returns false.
    EXPECT_FALSE(file.Remove(kKey, "N"));
    EXPECT_FALSE(file.Remove("Nope", "T"));
    EXPECT_EQ(file.ValueCount(), 1u);
}

TEST(RegistryFileTest, SaveAndLoadRoundTripWithPrivateMode) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    RegistryFile file;
    file.SetText(kKey, "Server", WideString(u"host"));
    file.SetNumber("Software\\VRELS", "WinSockPort", 7300);
    ASSERT_TRUE(file.Save(path));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // One entry means no temporary file was left behind.
    EXPECT_EQ(testing::CountEntries(dir.Path()), 1u);  // no temporary file left behind

    RegistryLoadStatus status{};
    RegistryFile back = RegistryFile::Load(path, &status);
    EXPECT_EQ(status, RegistryLoadStatus::Loaded);
    EXPECT_EQ(back.Serialise(), file.Serialise());

    // Replacing an existing file with wider permissions narrows them.
    ::chmod(path.c_str(), 0644);
    // A save over an existing file with mode 0644 sets it back to 0600.
    ASSERT_TRUE(back.Save(path));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RegistryFileTest, LoadStatuses) {
    TempDir dir;
    RegistryLoadStatus status{};
    // An absent file loads empty with status Missing.
    EXPECT_EQ(RegistryFile::Load(dir.File("absent"), &status).ValueCount(), 0u);
    EXPECT_EQ(status, RegistryLoadStatus::Missing);

    // A directory in place of a file gives Unreadable.
    RegistryFile::Load(dir.Path(), &status);
    EXPECT_EQ(status, RegistryLoadStatus::Unreadable);

    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RegistryFile::Load(fifo, &status);  // must not block waiting for a writer
    EXPECT_EQ(status, RegistryLoadStatus::Unreadable);

    std::string big = dir.File("big.reg");
    testing::WriteWholeFile(big, kHead + std::string(RegistryFile::kMaxFileSize, '#'));
    // Header plus kMaxFileSize bytes is past the limit.
    RegistryFile::Load(big, &status);
    EXPECT_EQ(status, RegistryLoadStatus::TooLarge);

    std::string junk = dir.File("junk.reg");
    testing::WriteWholeFile(junk, "\x01\x02garbage\n\"A\"=\"a\"\n");
    // Text without the header gives NoHeader and no values, even when later lines are valid.
    EXPECT_EQ(RegistryFile::Load(junk, &status).ValueCount(), 0u);
    EXPECT_EQ(status, RegistryLoadStatus::NoHeader);
}

TEST(RegistryFileTest, FailedSaveInReadOnlyDirectoryKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    RegistryFile old;
    old.SetText(kKey, "Server", WideString(u"old"));
    ASSERT_TRUE(old.Save(path));
    std::string before = testing::ReadWholeFile(path);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);

    RegistryFile next;
    next.SetText(kKey, "Server", WideString(u"new"));
    // 0 is the lambda's false: Save fails in the read-only directory, and the old file and entry
    // count are unchanged.
    EXPECT_EQ(testing::RunUnprivileged([&] { return next.Save(path); }), 0);

    EXPECT_EQ(testing::ReadWholeFile(path), before);
    EXPECT_EQ(testing::CountEntries(dir.Path()), 1u);
}

TEST(RegistryFileTest, FailedWriteLikeAFullDiskKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    RegistryFile old;
    old.SetText(kKey, "Server", WideString(u"old"));
    ASSERT_TRUE(old.Save(path));
    std::string before = testing::ReadWholeFile(path);

    RegistryFile next;
    next.SetText(kKey, "Server", WideString(std::u16string(5000, u'x')));
    // A file size limit makes write() fail part-way, as a full disk does.
    int result = testing::RunUnprivileged([&] {
        // SIGXFSZ is ignored so that exceeding the limit makes write() return an error instead of
        // ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            // If the limit cannot be set, returning true makes the test fail rather than pass
            // without exercising a failed write.
            return true;
        }
        return next.Save(path);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testing::ReadWholeFile(path), before);
    EXPECT_EQ(testing::CountEntries(dir.Path()), 1u);
}

TEST(RegistryFileTest, SaveIntoMissingDirectoryFails) {
    TempDir dir;
    RegistryFile file;
    file.SetNumber(kKey, "N", 1);
    // Save does not create missing parent directories, and an empty path fails too.
    EXPECT_FALSE(file.Save(dir.File("no/such/dir/settings.reg")));
    EXPECT_FALSE(file.Save(""));
}

TEST(RegistryFileTest, SaveRefusesWhatCouldNotBeLoadedAgain) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    RegistryFile old;
    old.SetNumber(kKey, "N", 1);
    ASSERT_TRUE(old.Save(path));
    std::string before = testing::ReadWholeFile(path);

    RegistryFile huge;
    // kMaxFileSize characters plus the header and name serialise past the load limit, so Save
    // refuses them and the old file stays as it was.
    huge.SetText(kKey, "Big", WideString(std::u16string(RegistryFile::kMaxFileSize, u'x')));
    EXPECT_FALSE(huge.Save(path));
    EXPECT_EQ(testing::ReadWholeFile(path), before);
}

TEST(RegistryFileTest, Paths) {
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    testing::ScopedEnv home("HOME", "/home/someone");
    testing::ScopedEnv machine("FARWEAVE_MACHINE_SETTINGS", nullptr);
    EXPECT_EQ(RegistryFile::UserSettingsPath(), "/cfg/farweave/settings.reg");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative XDG_CONFIG_HOME is not used; the path falls back to HOME plus "/.config".
    EXPECT_EQ(RegistryFile::UserSettingsPath(), "/home/someone/.config/farweave/settings.reg");

    EXPECT_EQ(RegistryFile::MachineSettingsPath(), "/etc/farweave/machine.reg");
    ::setenv("FARWEAVE_MACHINE_SETTINGS", "/tmp/m.reg", 1);
    // FARWEAVE_MACHINE_SETTINGS, when set, replaces the default machine path.
    EXPECT_EQ(RegistryFile::MachineSettingsPath(), "/tmp/m.reg");
}

TEST(RegistryFileTest, MachineWideNaglingValue) {
    RegistryFile file =
        RegistryFile::Parse("Farweave Settings 1\n[Software\\VRELS]\n\"Nagling\"=dword:1\n");
    std::uint32_t nagling = 0;
    // kServerKeyPath finds the value stored under Software\VRELS, read as the number 1.
    EXPECT_TRUE(file.FindNumber(kServerKeyPath, MachineSettings::kNaglingValue, nagling));
    EXPECT_EQ(nagling, 1u);
}

}  // namespace
}  // namespace farweave
