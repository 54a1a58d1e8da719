// The settings file under file faults. Nothing lost means here: after any fault the file parses
// and holds byte for byte the complete old version or the complete new one, with mode 0600, no
// temporary file is left beside it, and a save that failed says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "StoredSettings.h"
#include "TempDir.h"
#include "app/FileSettingsBackend.h"
#include "support/FaultyFileSystem.h"

namespace farweave {
namespace {

using Call = FileSystem::Call;
using testing::FaultyFileSystem;
using testing::TempDir;

using Store = testing::StoredSettings;

Store Version(int n) {
    Store store;
    store.window.activeTab = n % 4;
    store.settings.MaxMessages = 100 + n;
    store.settings.OutputFileName = WideString::FromUtf8("/var/log/debug-" + std::to_string(n));
    store.window.position = WindowPosition{n, n, 400 + n, 300 + n};
    return store;
}

// The bytes a save of version n gives over a file holding old.
std::string SavedBytes(const std::string& old, int n) {
    TempDir scratch;
    std::string path = scratch.File("settings.reg");
    if (!old.empty()) {
        testing::WriteWholeFile(path, old);
    }
    FileSettingsBackend backend(path);
    Version(n).Save(backend);
    return testing::ReadWholeFile(path);
}

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

unsigned Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool Parses(const std::string& text) {
    RegistryLoadStatus status{};
    RegistryFile::Parse(text, &status);
    return status == RegistryLoadStatus::Loaded;
}

struct SaveFaultCase {
    const char* name;
    std::vector<FaultyFileSystem::Fault> faults;
    // The directory flush comes after the rename: the new file is in place but not yet safe.
    bool newFileKept;
};

TEST(SettingsFaultTest, AFaultAtEachStepOfTheSaveKeepsOneWholeVersionAndIsReported) {
    const std::vector<SaveFaultCase> cases = {
        {"temporary file not created (EACCES)", {{Call::MakeTemp, 1, EACCES}}, false},
        {"temporary file not created (ENOSPC)", {{Call::MakeTemp, 1, ENOSPC}}, false},
        {"mode not set", {{Call::ChangeMode, 1, EIO}}, false},
        {"write: disk full", {{Call::Write, 1, ENOSPC}}, false},
        {"write: I/O error", {{Call::Write, 1, EIO}}, false},
        {"short write, then disk full",
         {{Call::Write, 1, ENOSPC, 1, 20}, {Call::Write, 2, ENOSPC}},
         false},
        {"file flush: I/O error", {{Call::Sync, 1, EIO}}, false},
        {"file flush: disk full", {{Call::Sync, 1, ENOSPC}}, false},
        {"close: I/O error", {{Call::Close, 1, EIO}}, false},
        {"rename: disk full", {{Call::Rename, 1, ENOSPC}}, false},
        {"rename: I/O error", {{Call::Rename, 1, EIO}}, false},
        {"directory not opened for its flush", {{Call::Open, 1, EACCES}}, true},
        {"directory flush: I/O error", {{Call::Sync, 2, EIO}}, true},
    };
    const std::string oldBytes = SavedBytes("", 1);
    const std::string newBytes = SavedBytes(oldBytes, 2);
    ASSERT_NE(oldBytes, newBytes);

    for (const SaveFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.File("settings.reg");
        testing::WriteWholeFile(path, oldBytes);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        FaultyFileSystem files;
        for (const auto& fault : c.faults) {
            files.Add(fault);
        }
        FileSettingsBackend backend(path, files);

        EXPECT_FALSE(Version(2).Save(backend));

        std::string now = testing::ReadWholeFile(path);
        EXPECT_EQ(now, c.newFileKept ? newBytes : oldBytes);
        EXPECT_TRUE(Parses(now));
        EXPECT_EQ(Mode(path), 0600u);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.reg"});

        // Once the fault is gone the next save goes through whole.
        files.Clear();
        EXPECT_TRUE(Version(2).Save(backend));
        EXPECT_EQ(testing::ReadWholeFile(path), newBytes);
    }
}

TEST(SettingsFaultTest, OneSaveIsOneFileWrite) {
    // Fifteen values written one file each would let a crash half-way mix old and new values.
    TempDir dir;
    FaultyFileSystem files;
    FileSettingsBackend backend(dir.File("settings.reg"), files);
    ASSERT_TRUE(Version(3).Save(backend));
    EXPECT_EQ(files.Calls(Call::MakeTemp), 1);
    EXPECT_EQ(files.Calls(Call::Rename), 1);
}

TEST(SettingsFaultTest, AnUnwritableDirectoryKeepsTheOldFileAndTheSaveIsReported) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    FileSettingsBackend backend(path);
    ASSERT_TRUE(Version(1).Save(backend));
    const std::string before = testing::ReadWholeFile(path);
    // Not writable; readable and searchable for the unprivileged user the test runs as if root.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    // Without root's right to write anywhere, so that the refusal is real.
    int result = testing::RunUnprivileged([&] {
        FileSettingsBackend child(path);
        Store loaded;
        loaded.Load(child);
        return loaded.settings.MaxMessages == 101 && !Version(2).Save(child);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testing::ReadWholeFile(path), before);
    EXPECT_EQ(Mode(path), 0644u);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.reg"});
}

// A file cut short by something outside the monitor (the save itself never leaves one): whatever
// is whole in it still loads, and the next save neither throws the person's lines away nor leaves
// half a file.
TEST(SettingsFaultTest, ATruncatedFileLoadsWhatIsWholeAndSavesCleanly) {
    const std::string whole = SavedBytes("", 5);
    const std::size_t maxMessagesLine = whole.find("\"MaxMessages\"");
    const std::size_t outputNameLine = whole.find("\"OutputFileName\"");
    ASSERT_NE(maxMessagesLine, std::string::npos);
    ASSERT_NE(outputNameLine, std::string::npos);

    // Every byte of the header, and around and inside every line after it: a save per cut
    // costs a real fsync, so not every byte.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= RegistryFile::kHeader.size() + 1; ++cut) {
        cuts.push_back(cut);
    }
    for (std::size_t start = RegistryFile::kHeader.size() + 1; start < whole.size();) {
        std::size_t end = whole.find('\n', start);
        for (std::size_t cut : {start + 1, (start + end) / 2, end - 1, end, end + 1}) {
            if (cut > cuts.back() && cut <= whole.size()) {
                cuts.push_back(cut);
            }
        }
        start = end + 1;
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TempDir dir;
        std::string path = dir.File("settings.reg");
        const std::string part = whole.substr(0, cut);
        testing::WriteWholeFile(path, part);
        FileSettingsBackend backend(path);
        Store loaded;
        loaded.Load(backend);
        bool headerWhole = cut >= RegistryFile::kHeader.size();
        if (whole.find('\n', maxMessagesLine) < cut) {
            EXPECT_EQ(loaded.settings.MaxMessages, 105);
        }
        if (whole.find('\n', outputNameLine) < cut) {
            EXPECT_EQ(loaded.settings.OutputFileName.ToNarrow(), "/var/log/debug-5");
        }

        ASSERT_TRUE(Version(6).Save(backend));
        std::string saved = testing::ReadWholeFile(path);
        EXPECT_TRUE(Parses(saved));
        Store again;
        again.Load(backend);
        EXPECT_EQ(again.settings.MaxMessages, 106);
        EXPECT_EQ(Mode(path), 0600u);
        // A file without its header (also an empty one) is not settings: it is set aside
        // whole, not overwritten.
        if (!headerWhole) {
            EXPECT_EQ(testing::ReadWholeFile(path + ".bad"), part);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
        }
    }
}

TEST(SettingsFaultTest, OnlyOurOwnLeftoverTemporaryFilesAreRemoved) {
    TempDir dir;
    std::string path = dir.File("settings.reg");
    const std::vector<std::string> ours = {"settings.reg.tmp-a1B2c3", "settings.reg.tmp-ZZZZZZ"};
    const std::vector<std::string> others = {
        "settings.reg.bad",        "settings.reg.tmp-abc", "settings.reg.tmp-abcdefg",
        "settings.reg.tmp-ab.d_f", "other.reg.tmp-a1B2c3", "settings.reg.backup",
        "settings.reg.tmp-dirdir",
    };
    for (const auto& name : ours) {
        testing::WriteWholeFile(dir.File(name), "half a file");
    }
    for (const auto& name : others) {
        if (name == "settings.reg.tmp-dirdir") {
            ASSERT_EQ(::mkdir(dir.File(name).c_str(), 0700), 0);
        } else {
            testing::WriteWholeFile(dir.File(name), "keep");
        }
    }
    FileSettingsBackend backend(path);
    ASSERT_TRUE(Version(1).Save(backend));

    std::vector<std::string> left = Entries(dir.Path());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = others;
    expected.push_back("settings.reg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// 1,000 saves killed with SIGKILL at random moments. Nothing lost: after each kill the file is
// exactly one of the two versions being written and parses, mode 0600; the leftover temporary
// files are gone after the next save.
TEST(SettingsFaultTest, NoneOfAThousandKilledSavesLeavesABrokenFile) {
    const std::string a = SavedBytes("", 7);
    const std::string b = SavedBytes(a, 8);
    ASSERT_NE(a, b);
    TempDir dir;
    std::string path = dir.File("settings.reg");
    FileSettingsBackend backend(path);
    ASSERT_TRUE(Version(8).Save(backend));
    ASSERT_EQ(testing::ReadWholeFile(path), b);

    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> pause(0, 6000);
    int sawA = 0;
    int sawB = 0;
    for (int kill = 0; kill < 1000; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            FileSettingsBackend saver(path);
            if (::write(ready[1], "r", 1) != 1) {
                ::_exit(2);
            }
            // Back and forth between the two versions until killed.
            for (int n = 0;; ++n) {
                Version(7 + n % 2).Save(saver);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(pause(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        std::string now = testing::ReadWholeFile(path);
        ASSERT_TRUE(now == a || now == b) << "kill " << kill << " left:\n" << now;
        ASSERT_TRUE(Parses(now));
        ASSERT_EQ(Mode(path), 0600u);
        (now == a ? sawA : sawB)++;
    }
    std::cout << "[          ] after 1000 kills: " << sawA << " times the one version, " << sawB
              << " times the other, " << Entries(dir.Path()).size() - 1
              << " temporary files left\n";

    ASSERT_TRUE(Version(9).Save(backend));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.reg"});
}

}  // namespace
}  // namespace farweave
