// The debug output file under file faults. Nothing lost means here: every row is shown whatever
// happens to the file; the file holds every line whose write returned complete, whole and in
// order, with at most one part of a line and only at its end; each line is one write on an
// O_APPEND descriptor; and a failing file is reported once, not once per line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "pages/DebugMessagePage.h"
#include "pages/DebugOutputFile.h"
#include "support/FaultyFileSystem.h"
#include "support/PresentedText.h"
#include "unit/app/TempDir.h"

namespace farweave {
namespace {

using Call = FileSystem::Call;
using testing::FaultyFileSystem;

constexpr int kLines = 6;
constexpr int kFaultyLine = 3;  // counted from 1

// Records the flags of every open, to show how the lines are written.
class FlagRecordingFileSystem : public FaultyFileSystem {
  public:
    int Open(const char* path, int flags, mode_t mode) override {
        openFlags.push_back(flags);
        return FaultyFileSystem::Open(path, flags, mode);
    }
    std::vector<int> openFlags;
};

class DebugOutputFaultTest : public ::testing::Test {
  protected:
    DebugOutputFaultTest() : page(ListPage::StringTableTexts(), files) {
        SetUtcClock([] { return std::int64_t{1709296496} * 1000000; });
        page.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
        settings.outputToFile = true;
        settings.addAtEnd = true;
        settings.outputFileName = WideString::FromUtf8(path);
    }
    ~DebugOutputFaultTest() override { SetUtcClock({}); }

    static std::string Text(int n) { return "message " + std::to_string(n); }

    std::string Line(int n) const {
        return DebugMessagePage::OutputLine(
                   DateTime::FromUnixSeconds(1709296496).FormatDateTime(true),
                   WideString::FromUtf8(Text(n)))
            .ToNarrow();
    }

    // Adds messages 1..kLines; returns how many failures were handed out along the way.
    int AddAll(DebugMessagePage& to) {
        int reports = 0;
        for (int n = 1; n <= kLines; ++n) {
            DebugMessagePage::Message message;
            message.clientName = WideString(u"broker");
            message.text = WideString::FromUtf8(Text(n));
            message.arrival = DateTime::FromUnixSeconds(1709296496);
            EXPECT_TRUE(to.AddMessage(message, settings));
            reports += to.TakeOutputFailure().has_value() ? 1 : 0;
        }
        return reports;
    }
    int AddAll() { return AddAll(page); }

    static void ExpectEveryRowShown(const DebugMessagePage& shown) {
        ASSERT_EQ(shown.RowCount(), kLines);
        for (int n = 1; n <= kLines; ++n) {
            EXPECT_EQ(testing::CellText(shown, n - 1, 2), Text(n));
        }
    }
    void ExpectEveryRowShown() { ExpectEveryRowShown(page); }

    testing::TempDir dir;
    std::string path = dir.File("debug.txt");
    FlagRecordingFileSystem files;
    DebugMessagePage page;
    DebugMessagePage::Settings settings;
};

struct OutputFaultCase {
    const char* name;
    std::vector<FaultyFileSystem::Fault> faults;
    // The lines whose write returned complete; then the part of a line left at the end.
    std::vector<int> linesKept;
    std::size_t partLeft;
};

TEST_F(DebugOutputFaultTest, AFaultOnOneLineLosesThatLineOnlyAndIsReportedOnce) {
    const std::vector<OutputFaultCase> cases = {
        {"disk full on one line", {{Call::Write, kFaultyLine, ENOSPC}}, {1, 2, 4, 5, 6}, 0},
        {"I/O error on one line", {{Call::Write, kFaultyLine, EIO}}, {1, 2, 4, 5, 6}, 0},
        {"disk full from one line on", {{Call::Write, kFaultyLine, ENOSPC, 0}}, {1, 2}, 0},
        {"file not opened once (EACCES)", {{Call::Open, kFaultyLine, EACCES}}, {1, 2, 4, 5, 6}, 0},
        // The part written is cut off again, so the lines after it stay whole.
        {"short write", {{Call::Write, kFaultyLine, ENOSPC, 1, 7}}, {1, 2, 4, 5, 6}, 0},
        // The part cannot be cut off: it stays at the end and nothing more is appended, since a
        // later line would put it in the middle.
        {"short write that cannot be cut off",
         {{Call::Write, kFaultyLine, ENOSPC, 1, 7}, {Call::Truncate, 1, EIO}},
         {1, 2},
         7},
    };
    for (const OutputFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir caseDir;
        std::string casePath = caseDir.File("debug.txt");
        FlagRecordingFileSystem caseFiles;
        for (const auto& fault : c.faults) {
            caseFiles.Add(fault);
        }
        DebugMessagePage casePage(ListPage::StringTableTexts(), caseFiles);
        casePage.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
        settings.outputFileName = WideString::FromUtf8(casePath);
        int reports = AddAll(casePage);

        ExpectEveryRowShown(casePage);
        std::string expected;
        for (int n : c.linesKept) {
            expected += Line(n);
        }
        expected += Line(kFaultyLine).substr(0, c.partLeft);
        EXPECT_EQ(testing::ReadWholeFile(casePath), expected);
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(casePage.OutputStopped(), c.partLeft > 0);
        // One write per line, never more, each on an appending descriptor.
        EXPECT_LE(caseFiles.Calls(Call::Write), kLines);
        for (int flags : caseFiles.openFlags) {
            EXPECT_TRUE(flags & O_APPEND);
        }
    }
}

TEST_F(DebugOutputFaultTest, AfterAStopEmptyingTheFileStartsItAfresh) {
    files.Add({Call::Write, kFaultyLine, ENOSPC, 1, 7});
    files.Add({Call::Truncate, 1, EIO});
    EXPECT_EQ(AddAll(), 1);
    EXPECT_TRUE(page.OutputStopped());

    page.ClearWithFile(settings.outputFileName);
    EXPECT_FALSE(page.OutputStopped());
    EXPECT_EQ(AddAll(), 0);
    std::string expected;
    for (int n = 1; n <= kLines; ++n) {
        expected += Line(n);
    }
    EXPECT_EQ(testing::ReadWholeFile(path), expected);
    ExpectEveryRowShown();
}

// The options' reset empties the file without the page: the next line finds it empty.
TEST_F(DebugOutputFaultTest, AResetFromOutsideAlsoStartsItAfresh) {
    files.Add({Call::Write, kFaultyLine, ENOSPC, 1, 7});
    files.Add({Call::Truncate, 1, EIO});
    EXPECT_EQ(AddAll(), 1);
    ASSERT_TRUE(page.OutputStopped());
    AddAll();
    EXPECT_TRUE(page.OutputStopped()) << "a file that still holds the part line stays stopped";

    ASSERT_TRUE(DebugOutputFile::Reset(settings.outputFileName));
    page.ClearList();
    EXPECT_EQ(AddAll(), 0);
    EXPECT_FALSE(page.OutputStopped());
    std::string expected;
    for (int n = 1; n <= kLines; ++n) {
        expected += Line(n);
    }
    EXPECT_EQ(testing::ReadWholeFile(path), expected);
    ExpectEveryRowShown();
}

TEST_F(DebugOutputFaultTest, AnotherFileIsReportedAgain) {
    files.Add({Call::Write, 1, ENOSPC, 0});
    EXPECT_EQ(AddAll(), 1);
    settings.outputFileName = WideString::FromUtf8(dir.File("other.txt"));
    page.ClearList();
    EXPECT_EQ(AddAll(), 1);
    ExpectEveryRowShown();
}

TEST_F(DebugOutputFaultTest, AReadOnlyFileShowsEveryRowAndIsReportedOnce) {
    testing::WriteWholeFile(path, "kept\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    int result = testing::RunUnprivileged([&] {
        DebugMessagePage unprivileged;
        unprivileged.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
        int reports = 0;
        for (int n = 1; n <= kLines; ++n) {
            DebugMessagePage::Message message;
            message.text = WideString::FromUtf8(Text(n));
            unprivileged.AddMessage(message, settings);
            reports += unprivileged.TakeOutputFailure().has_value() ? 1 : 0;
        }
        return unprivileged.RowCount() == kLines && reports == 1;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testing::ReadWholeFile(path), "kept\r\n");
}

TEST_F(DebugOutputFaultTest, ADirectoryAsTheOutputFileShowsEveryRowAndIsReportedOnce) {
    settings.outputFileName = WideString::FromUtf8(dir.Path());
    EXPECT_EQ(AddAll(), 1);
    ExpectEveryRowShown();
    EXPECT_EQ(files.Calls(Call::Write), 0);
}

TEST_F(DebugOutputFaultTest, TheNormalPathIsOneOpenOneWriteOneClosePerLine) {
    EXPECT_EQ(AddAll(), 0);
    EXPECT_EQ(files.Calls(Call::Open), kLines);
    EXPECT_EQ(files.Calls(Call::Write), kLines);
    EXPECT_EQ(files.Calls(Call::Close), kLines);
    EXPECT_EQ(files.Calls(Call::Truncate), 0);
    ExpectEveryRowShown();
}

}  // namespace
}  // namespace farweave
