/*
 * Tests FileSettingsBackend, which keeps the program's settings in a text settings file, mostly
 * through the Load and Save of testing::StoredSettings and partly through direct ReadText,
 * ReadNumber and WriteNumber calls. They cover the default path under XDG_CONFIG_HOME and the line
 * breaks the saved file ends with. They also check the private directories and file made on first
 * save, and that comments and unknown values outlive a save. The rest cover a broken file being
 * set aside, failure with a read-only directory or an empty path, and two writers sharing one
 * file.
 */
#include "app/FileSettingsBackend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <thread>

#include "StoredSettings.h"
#include "TempDir.h"
#include "app/SettingsStore.h"

namespace farweave {
namespace {

using testing::TempDir;

// Key selector passed to the direct read and write calls below.
constexpr int kMonitor = SettingsBackend::kMonitorKey;

using Store = testing::StoredSettings;

TEST(FileSettingsBackendTest, DefaultPathFollowsXdgConfigHome) {
    TempDir dir;
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path().c_str());
    // Without a path argument the backend builds its path from XDG_CONFIG_HOME plus
    // "/farweave/settings.reg".
    EXPECT_EQ(FileSettingsBackend().Path(), dir.Path() + "/farweave/settings.reg");
}

// Editors and line tools expect a text file to end with a line break, also after a person's
// edit left the last line without one.
TEST(FileSettingsBackendTest, TheSavedFileEndsWithALineBreak) {
    TempDir dir;
    const std::string path = dir.Path() + "/settings.reg";
    // Three starting points: no file, a last value line with no line break, and a comment as the
    // last line. Each saved result must end in a line break without ever having two blank lines in
    // a row.
    for (const char* before :
         {"", "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n\"MaxMessages\"=dword:10",
          "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n; a comment last"}) {
        SCOPED_TRACE(before);
        // Clears the previous iteration's file so the empty case really starts with no file.
        std::filesystem::remove(path);
        if (*before != '\0') {
            std::ofstream(path) << before;
        }
        FileSettingsBackend backend(path);
        Store store;
        store.Load(backend);
        store.Save(backend);
        std::string text = testing::ReadWholeFile(path);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        // Three line breaks in a row would mean an extra blank line was added when the missing
        // break was supplied.
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << text;
    }
}

TEST(FileSettingsBackendTest, FirstWriteCreatesPrivateDirectoryAndFile) {
    TempDir dir;
    std::string path = dir.Path() + "/config/farweave/settings.reg";
    FileSettingsBackend backend(path);

    Store store;
    // Loading from a path whose directories do not exist must leave the disk untouched.
    store.Load(backend);  // reading creates nothing
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/config"));

    store.settings.MaxMessages = 77;
    store.window.position = {1, 2, 301, 202};
    store.Save(backend);

    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() + "/config/farweave").c_str(), &info), 0);
    // Both the new leaf and the new intermediate directory get mode 0700 and the file gets 0600.
    // One entry in the directory means nothing temporary was left beside the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir.Path() + "/config").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::CountEntries(dir.Path() + "/config/farweave"), 1u);

    Store again;
    FileSettingsBackend reader(path);
    again.Load(reader);
    EXPECT_EQ(again.settings.MaxMessages, 77);
    EXPECT_EQ(again.window.position.right, 301);

    std::string text = testing::ReadWholeFile(path);
    // rfind from position 0 only matches at the start. It checks that the file opens with the
    // header, a blank line and the key, and that Position is the first value, written as text.
    EXPECT_EQ(text.rfind("Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                         "\"Position\"=\"1, 2, 301, 202\"\n",
                         0),
              0u)
        << text;
    // Numbers are written as eight lower-case hex digits: 77 is 0x4d, so 0000004d.
    EXPECT_NE(text.find("\"MaxMessages\"=dword:0000004d\n"), std::string::npos);
}

TEST(FileSettingsBackendTest, HandEditedValuesAndOtherKeysSurviveASave) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    testing::WriteWholeFile(path,
                            "Farweave Settings 1\n; my broker\n[Software\\VRELS]\n"
                            "\"ServerAddress\"=\"broker.example\"\n"
                            "\"WinSockPort\"=expand:\"7301\"\n"
                            "[Software\\VRELS\\Rodivez Avidezo]\n\"Filtering\"=dword:7\n"
                            "\"Unknown\"=\"keep\"\n");
    FileSettingsBackend backend(path);
    Store store;
    store.Load(backend);
    EXPECT_EQ(store.settings.ServerAddress.Text(), u"broker.example");
    // The port 7301 is stored as expand text in the file, and the test expects it to be read as
    // the number.
    EXPECT_EQ(store.settings.WinSockPort, 7301);
    EXPECT_EQ(store.settings.Filtering, 0);
    store.Save(backend);

    RegistryFile after = RegistryFile::Load(path);
    WideString text;
    EXPECT_TRUE(after.FindText("Software\\VRELS", "ServerAddress", text));
    EXPECT_TRUE(after.FindText("Software\\VRELS\\Rodivez Avidezo", "Unknown", text));
    EXPECT_EQ(text.Text(), u"keep");
    // A comment between the header and the first key survives the rewrite.
    EXPECT_NE(testing::ReadWholeFile(path).find("; my broker"), std::string::npos);
}

TEST(FileSettingsBackendTest, BrokenFileLoadsDefaultsAndIsKeptAsideOnSave) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    // The explicit length of 24 keeps the leading NUL byte and everything after it in the string.
    const std::string garbage = std::string("\0\xff\xfe not settings\n[x\n\"a\"=", 24);
    testing::WriteWholeFile(path, garbage);
    FileSettingsBackend backend(path);
    Store store;
    store.Load(backend);
    // A file that does not load gives the defaults: 60000 for RefreshRate and 250 for MaxMessages.
    EXPECT_EQ(store.settings.RefreshRate, 60000u);
    EXPECT_EQ(store.settings.MaxMessages, 250);

    store.window.activeTab = 2;
    store.Save(backend);
    // Saving moves the unreadable content byte for byte to path + ".bad" and writes a fresh file
    // that loads again.
    EXPECT_EQ(testing::ReadWholeFile(path + ".bad"), garbage);
    Store again;
    again.Load(backend);
    EXPECT_EQ(again.window.activeTab, 2);
}

TEST(FileSettingsBackendTest, UnwritableDirectoryLeavesTheOldFileAndEveryWriteFails) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    FileSettingsBackend backend(path);
    Store store;
    store.window.activeTab = 1;
    store.Save(backend);
    std::string before = testing::ReadWholeFile(path);
    // The directory is made 0555 so no new entry can be created in it. The file stays
    // owner-writable, yet every write is expected to fail.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // readable, but the directory is not writable

    int result = testing::RunUnprivileged([&] {
        FileSettingsBackend child(path);
        Store s;
        s.Load(child);
        if (s.window.activeTab != 1) {
            return false;
        }
        s.window.activeTab = 3;
        if (s.Save(child)) {
            return false;
        }
        return !child.WriteNumber(kMonitor, "ActiveTab", 3);
    });
    // 1 means the lambda returned true: the load saw the old value, and both Save and a direct
    // WriteNumber reported failure.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testing::ReadWholeFile(path), before);
    EXPECT_EQ(testing::CountEntries(dir.Path()), 1u);
}

TEST(FileSettingsBackendTest, NoPathMeansEveryOperationFails) {
    // An empty path: every read and write returns false, and Load falls back to the defaults.
    FileSettingsBackend backend{std::string()};
    WideString text;
    std::int32_t number = 5;
    EXPECT_FALSE(backend.ReadText(kMonitor, "Position", 1024, text));
    EXPECT_FALSE(backend.ReadNumber(kMonitor, "ActiveTab", number));
    EXPECT_FALSE(backend.WriteNumber(kMonitor, "ActiveTab", 1));
    Store store;
    store.Load(backend);
    EXPECT_EQ(store.settings.MaxMessages, 250);
}

// Two threads, each with its own backend on the same path, write 25 distinct names apiece. All 50
// must be in the file, so one writer's save must not drop the other's values.
TEST(FileSettingsBackendTest, ConcurrentWritersKeepEachOthersValues) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    constexpr int kWrites = 25;
    auto writer = [&](const std::string& prefix) {
        FileSettingsBackend backend(path);
        for (int i = 0; i < kWrites; ++i) {
            backend.WriteNumber(kMonitor, prefix + std::to_string(i), i);
        }
    };
    std::thread a(writer, "A");
    std::thread b(writer, "B");
    a.join();
    b.join();
    EXPECT_EQ(RegistryFile::Load(path).ValueCount(), 2u * kWrites);
}

}  // namespace
}  // namespace farweave
