/*
 * Tests MachineSettings::Read, which takes noDelay, ansiCodePage and replyTimeLimit from a
 * machine-wide settings file and keeps each default when a value is absent, of the wrong type or
 * under another key. A parameterised test writes each ReadCase's file through MachineFile, which
 * points MachineSettings at it for the test's lifetime. Further tests cover an oversized file and
 * the order in which MachineSettings::Path chooses its file.
 */
#include "app/MachineSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "TempDir.h"
#include "app/RegistryFile.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// A machine settings file of one test, named as the machine's own file while it lives.
class MachineFile {
  public:
    // dir_ is declared before path_, so it is constructed first and can supply the file name.
    // SetPath redirects MachineSettings here, and the destructor's empty path undoes that for
    // later tests.
    MachineFile() : path_(dir_.File("machine.reg")) { MachineSettings::SetPath(path_); }
    ~MachineFile() { MachineSettings::SetPath(""); }
    void Write(const std::string& text) {
        std::ofstream file(path_, std::ios::binary);
        file << text;
        // Binary mode writes the bytes exactly as given, with no line-ending translation.
        ASSERT_TRUE(file.good());
    }

  private:
    TempDir dir_;
    std::string path_;
};

// Expected results of one read: noDelay is true by default, and the optionals are nullopt when the
// value should stay unset.
struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    bool noDelay;
    std::optional<std::string> ansiCodePage;
    std::optional<std::chrono::milliseconds> replyTimeLimit;
};

class MachineSettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MachineSettingsReadTest, ReadsEachValueOrKeepsItsDefault) {
    MachineFile file;
    if (GetParam().file) {
        file.Write(*GetParam().file);
    }
    MachineSettings settings = MachineSettings::Read();
    EXPECT_EQ(settings.noDelay, GetParam().noDelay);
    EXPECT_EQ(settings.ansiCodePage, GetParam().ansiCodePage);
    EXPECT_EQ(settings.replyTimeLimit, GetParam().replyTimeLimit);
}

constexpr const char* kHeader = "Farweave Settings 1\n[Software\\VRELS]\n";

// noDelay turns false only for a dword 0 named Nagling, matched without regard to case, under
// Software\VRELS in a file with a header. Text "0", a value of 5, another key or a missing header
// all keep true. ReplyTimeLimit dword 0000012c is 0x12c = 300 ms, and 0 gives 0 ms rather than
// unset. AnsiCodePage is taken only as text.
INSTANTIATE_TEST_SUITE_P(
    Values, MachineSettingsReadTest,
    ::testing::Values(
        ReadCase{"NoFile", std::nullopt, true, std::nullopt, std::nullopt},
        ReadCase{"NaglingAbsent", std::string(kHeader) + "\"Other\"=dword:0\n", true, std::nullopt,
                 std::nullopt},
        ReadCase{"NaglingZero", std::string(kHeader) + "\"Nagling\"=dword:0\n", false, std::nullopt,
                 std::nullopt},
        ReadCase{"NaglingFive", std::string(kHeader) + "\"Nagling\"=dword:5\n", true, std::nullopt,
                 std::nullopt},
        ReadCase{"NaglingAsText", std::string(kHeader) + "\"Nagling\"=\"0\"\n", true, std::nullopt,
                 std::nullopt},
        ReadCase{"ZeroWithoutHeader", "[Software\\VRELS]\n\"Nagling\"=dword:0\n", true,
                 std::nullopt, std::nullopt},
        ReadCase{"OtherKey",
                 "Farweave Settings 1\n[Software\\VRELS\\Rodivez Avidezo]\n"
                 "\"Nagling\"=dword:0\n\"ReplyTimeLimit\"=dword:1\n",
                 true, std::nullopt, std::nullopt},
        ReadCase{"All",
                 std::string(kHeader) + "\"nagling\"=dword:0\n\"AnsiCodePage\"=\"CP1251\"\n"
                                        "\"ReplyTimeLimit\"=dword:0000012c\n",
                 false, "CP1251", 300ms},
        ReadCase{"ReplyTimeLimitZero", std::string(kHeader) + "\"ReplyTimeLimit\"=dword:0\n", true,
                 std::nullopt, 0ms},
        ReadCase{"CodePageAsNumber", std::string(kHeader) + "\"AnsiCodePage\"=dword:4e3\n", true,
                 std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MachineSettingsTest, OversizedFileReadsAsDefaults) {
    MachineFile file;
    std::string text = std::string(kHeader) + "\"Nagling\"=dword:0\n";
    // Appending kMaxFileSize line breaks pushes the file past the limit, so the whole file is
    // ignored even though its Nagling line is valid.
    text.append(RegistryFile::kMaxFileSize, '\n');
    file.Write(text);
    EXPECT_TRUE(MachineSettings::Read().noDelay);
}

TEST(MachineSettingsTest, EnvironmentVariableNamesTheFileUnlessAPathIsSet) {
    ScopedEnv environment("FARWEAVE_MACHINE_SETTINGS", "/nonexistent/from-environment.reg");
    // With no path set, the environment variable names the file.
    EXPECT_EQ(MachineSettings::Path(), "/nonexistent/from-environment.reg");
    MachineSettings::SetPath("/nonexistent/from-test.reg");
    // A path set through SetPath takes precedence over the environment variable.
    EXPECT_EQ(MachineSettings::Path(), "/nonexistent/from-test.reg");
    MachineSettings::SetPath("");
    ::unsetenv("FARWEAVE_MACHINE_SETTINGS");
    // With neither a set path nor the variable, the fixed system path is used.
    EXPECT_EQ(MachineSettings::Path(), "/etc/farweave/machine.reg");
}

}  // namespace
}  // namespace farweave
