/*
 * Tests the temporary XML file: where its directory comes from, how its name is built from a time
 * of day, that it is created owner-only, and that it is removed when its last owner goes. It also
 * checks that Write replaces the content rather than appending. Each test works in a
 * ScratchDirectory, so leftover files would show up there.
 */
#include "dialogs/TempXmlFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "DialogTestSupport.h"

namespace farweave {
namespace {

using testing::Exists;
using testing::ScopedVariable;
using testing::ScratchDirectory;

// Reads the whole file as raw bytes, with no newline translation.
std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// TMP comes first. An unset TMP falls through to TEMP, and an empty TMP with no TEMP gives /tmp.
TEST(TempXmlFileTest, DirectoryIsTmpThenTempThenSlashTmp) {
    {
        ScopedVariable tmp("TMP", "/first");
        ScopedVariable temp("TEMP", "/second");
        EXPECT_EQ(TempXmlFile::Directory(), "/first");
    }
    {
        ScopedVariable tmp("TMP", nullptr);
        ScopedVariable temp("TEMP", "/second");
        EXPECT_EQ(TempXmlFile::Directory(), "/second");
    }
    {
        ScopedVariable tmp("TMP", "");
        ScopedVariable temp("TEMP", nullptr);
        EXPECT_EQ(TempXmlFile::Directory(), "/tmp");
    }
}

TEST(TempXmlFileTest, NameCarriesPrefixTimeOfDayRandomPartAndSuffix) {
    ScratchDirectory dir;
    // Time {15, 48, 30} must appear as the digits 154830 in the name, and the path is the
    // directory, a slash and the name.
    auto file = TempXmlFile::Create(dir.Path(), {15, 48, 30});
    ASSERT_TRUE(file);
    std::string name = file->Path().substr(dir.Path().size() + 1);
    EXPECT_EQ(file->Path(), dir.Path() + "/" + name);
    EXPECT_TRUE(testing::IsTempXmlName(name, "154830")) << name;
}

TEST(TempXmlFileTest, IsPrivateEvenUnderAnOpenUmaskAndGoesWithItsOwner) {
    ScratchDirectory dir;
    // With umask 0 nothing is masked off, so the 0600 seen below comes from the file's own
    // creation mode.
    mode_t oldMask = ::umask(0);
    auto file = TempXmlFile::Create(dir.Path(), {9, 5, 0});
    ::umask(oldMask);
    ASSERT_TRUE(file);
    std::string path = file->Path();
    struct stat info {};
    // lstat is used so that a symbolic link would not pass as the regular file.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Moving hands the file on; only the last owner removes it.
    std::optional<TempXmlFile> moved(std::move(*file));
    file.reset();
    EXPECT_TRUE(Exists(path));
    moved.reset();
    EXPECT_FALSE(Exists(path));
}

TEST(TempXmlFileTest, TwoFilesInTheSameSecondAreDistinctAndEachRemovesItsOwn) {
    ScratchDirectory dir;
    // Same directory and same second: the random part must still make the two names differ.
    auto first = TempXmlFile::Create(dir.Path(), {12, 0, 0});
    auto second = TempXmlFile::Create(dir.Path(), {12, 0, 0});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Path(), second->Path());
    std::string secondPath = second->Path();
    first.reset();
    EXPECT_TRUE(Exists(secondPath));
    second.reset();
    // After both resets nothing is left in the directory.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(TempXmlFileTest, WriteReplacesTheWholeContent) {
    ScratchDirectory dir;
    auto file = TempXmlFile::Create(dir.Path(), {1, 2, 3});
    ASSERT_TRUE(file);
    // A longer write followed by a shorter one, so any bytes left over from the first would show.
    ASSERT_TRUE(file->Write("<long>first document</long>"));
    ASSERT_TRUE(file->Write("<a/>"));
    EXPECT_EQ(FileContent(file->Path()), "<a/>");
}

TEST(TempXmlFileTest, AMissingDirectoryGivesNoFile) {
    ScratchDirectory dir;
    // Create returns an empty optional when the directory does not exist.
    EXPECT_FALSE(TempXmlFile::Create(dir.File("missing"), {1, 2, 3}));
}

TEST(TempXmlFileTest, AFileSwappedInUnderTheNameIsNotRemoved) {
    ScratchDirectory dir;
    auto file = TempXmlFile::Create(dir.Path(), {1, 2, 3});
    ASSERT_TRUE(file);
    std::string path = file->Path();
    // The file is unlinked and a new one written under the same path. Destroying the object must
    // leave that new file as it is.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    std::ofstream(path) << "someone else's";
    file.reset();
    EXPECT_EQ(FileContent(path), "someone else's");
}

}  // namespace
}  // namespace farweave
