// The engine with its files failing: the settings save at shutdown and the debug output file
// while messages arrive from the simulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "RecordingHost.h"
#include "app/FileSettingsBackend.h"
#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "broker/BrokerSimulator.h"
#include "session/MonitorEngine.h"
#include "support/FaultyFileSystem.h"
#include "support/PresentedText.h"
#include "unit/app/TempDir.h"
#include "values/TextFormat.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using Call = FileSystem::Call;
using testing::FaultyFileSystem;

using testing::ReadWholeFile;

class FileFaultTest : public ::testing::Test {
  protected:
    ~FileFaultTest() override {
        host_.BeginShutdown();
        if (engine_) {
            engine_->Shutdown();
            engine_.reset();
        }
        if (broker_) {
            broker_->Stop();
        }
    }

    void MakeEngine(int port) {
        MonitorEngine::Options options;
        options.commandLineServer = WideString(u"127.0.0.1");
        options.commandLinePort = port;
        options.replyTimeout = 5000ms;
        options.outputFiles = &outputFiles_;
        engine_ = std::make_unique<MonitorEngine>(
            host_, std::make_unique<FileSettingsBackend>(SettingsPath(), settingsFiles_), options);
    }

    std::string SettingsPath() const { return dir_.File("settings.reg"); }
    std::string OutputPath() const { return dir_.File("debug.txt"); }

    testing::TempDir dir_;
    FaultyFileSystem settingsFiles_;
    FaultyFileSystem outputFiles_;
    RecordingHost host_;
    std::unique_ptr<BrokerSimulator> broker_;
    std::unique_ptr<MonitorEngine> engine_;
};

// Nothing lost: the settings file keeps its old bytes, and the failed save is returned to the
// front end instead of being dropped.
TEST_F(FileFaultTest, ASettingsSaveOnAFullDiskIsReportedByShutdown) {
    MakeEngine(1);
    engine_->Settings().MaxMessages = 321;
    host_.BeginShutdown();
    ASSERT_TRUE(engine_->Shutdown());
    const std::string saved = ReadWholeFile(SettingsPath());
    ASSERT_NE(saved.find("\"MaxMessages\"=dword:00000141"), std::string::npos);
    engine_.reset();

    MakeEngine(1);
    EXPECT_EQ(engine_->Settings().MaxMessages, 321);
    engine_->Settings().MaxMessages = 999;
    settingsFiles_.Add({Call::Write, 1, ENOSPC, 0});
    EXPECT_FALSE(engine_->Shutdown());
    EXPECT_FALSE(engine_->Shutdown());  // asked again, the answer stays
    EXPECT_EQ(ReadWholeFile(SettingsPath()), saved);
}

// Nothing lost: with the disk full under the output file every message is still shown as a row,
// in order, the monitor keeps receiving, and one box says so, not one per line. Once the disk
// has room again the lines after that are written whole.
TEST_F(FileFaultTest, AFullDiskUnderTheOutputFileShowsEveryRowAndTellsOnceWithoutABox) {
    BrokerOptions sim;
    sim.port = 0;
    sim.manualClock = true;
    sim.world.debugRate = 0;
    broker_ = std::make_unique<BrokerSimulator>(sim);
    ASSERT_TRUE(broker_->Start()) << broker_->LastError();
    MakeEngine(broker_->Port());
    engine_->Settings().OutputToFile = 1;
    engine_->Settings().OutputFileName = WideString::FromUtf8(OutputPath());
    engine_->Settings().AddAtEnd = 1;
    engine_->Start();
    // The start-up cycle runs on the refresh thread.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         (engine_->RefreshCycles() == 0 || engine_->IsRetrieving()) &&
         std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(engine_->IsConnected());
    std::int32_t id = engine_->ClientId();
    ASSERT_TRUE(broker_->WaitFor(
        [id](const SimulatorStatus& s) {
            for (const auto& session : s.sessions) {
                if (session.clientId == id && session.notificationConnections > 0) {
                    return true;
                }
            }
            return false;
        },
        20000ms));

    outputFiles_.Add({Call::Write, 1, ENOSPC, 0});
    constexpr int kFull = 200;
    for (int n = 0; n < kFull; ++n) {
        std::u16string text = u"full ";
        for (char digit : std::to_string(n)) {
            text.push_back(static_cast<char16_t>(digit));
        }
        broker_->PushDebugMessage({u"importer", 7, 2, text});
    }
    auto drainUntil = [&](int rows) {
        auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            engine_->DrainDebugMessages();
            if (engine_->Debug().RowCount() >= rows) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    ASSERT_TRUE(drainUntil(kFull));
    for (int n = 0; n < kFull; ++n) {
        EXPECT_EQ(testing::CellText(engine_->Debug(), n, 2), "full " + std::to_string(n));
    }
    EXPECT_EQ(ReadWholeFile(OutputPath()), "");
    // Told once, in the status line: no box.
    EXPECT_TRUE(host_.Boxes().empty());
    const std::string told = FormatText(LoadProductString(StringId::OutputFileNotWritten),
                                        WideString::FromUtf8(OutputPath()))
                                 .ToNarrow();
    auto statuses = host_.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), told), 1);

    outputFiles_.Clear();
    broker_->PushDebugMessage({u"importer", 7, 2, u"room again"});
    ASSERT_TRUE(drainUntil(kFull + 1));
    std::string file = ReadWholeFile(OutputPath());
    EXPECT_EQ(file.find("\"room again\"\r\n"), file.size() - 14) << file;
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1);
    EXPECT_TRUE(host_.Boxes().empty());
    statuses = host_.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), told), 1);
}

}  // namespace
}  // namespace farweave
