// Inputs the fuzz harnesses found, reduced to the fault they showed.
#include <gtest/gtest.h>

#include <string>

#include "app/RegistryFile.h"

namespace farweave {
namespace {

TEST(SettingsFileFuzzRegression, KeptLineEndingInCarriageReturnsSurvivesSaving) {
    const std::string text =
        "Farweave Settings 1\n[Software\\VRELS]\n; note\r\r\nnot a value\r\r\r\n\"A\"=dword:1\r\n";
    std::string written = RegistryFile::Parse(text).Serialise();
    EXPECT_EQ(
        written,
        "Farweave Settings 1\n\n[Software\\VRELS]\n; note\nnot a value\n\"A\"=dword:00000001\n");
    EXPECT_EQ(RegistryFile::Parse(written).Serialise(), written);
}

}  // namespace
}  // namespace farweave
