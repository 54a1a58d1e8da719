// The full-screen view of the console program in a real terminal (a tmux pane) against a
// simulator in this process: keys in, the screen read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TmuxTerminal.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {
namespace {

using namespace std::chrono_literals;

// Size of the simulated world; expected row counts are built from these, and the client page shows
// one more row, for the monitor's own session.
constexpr int kTerminalClients = 5;
constexpr int kTerminalPeriodic = 4;
constexpr int kTerminalAsync = 3;

// Splits a captured screen at each newline, so a capture of a 24-row pane is expected to give 24
// lines.
std::vector<std::string> Lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Each test gets its own temporary directory for the settings file and the terminal, plus a
// simulator on a port chosen at start; the tests start the console program themselves through
// StartView.
class TerminalEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here leaves the fixture's pointers null and directory_ empty, which TearDown
        // allows for.
        if (!TmuxTerminal::Available()) {
            GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
        }
        // mkdtemp replaces the XXXXXX in the buffer itself, which is why the pattern is held in a
        // modifiable string that then becomes the directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "farweave-tui-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        settingsPath_ = directory_ + "/settings.reg";
        terminal_ = std::make_unique<TmuxTerminal>(directory_);
        // Port 0 lets the simulator pick a free port, which StartSimulator reads back into port_.
        StartSimulator(0);
    }

    void TearDown() override {
        terminal_.reset();
        if (simulator_) {
            simulator_->Stop();
        }
        // The error_code overload keeps a failed removal, or the empty path left by a skipped
        // SetUp, from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    void StartSimulator(std::uint16_t port) {
        BrokerOptions options;
        options.port = port;
        options.world.seed = 23;
        options.world.clientCount = kTerminalClients;
        options.world.periodicCount = kTerminalPeriodic;
        options.world.asyncCount = kTerminalAsync;
        options.world.debugRate = 2;
        simulator_ = std::make_unique<BrokerSimulator>(std::move(options));
        // A fatal failure here returns only from this helper, and the simulator's last error goes
        // into the message.
        ASSERT_TRUE(simulator_->Start()) << simulator_->LastError();
        port_ = simulator_->Port();
    }

    void StartView(int width, int height, const std::vector<std::string>& environment = {}) {
        // The console program's path comes from the build; the settings go to the test's own file
        // and the server is the simulator on loopback.
        std::vector<std::string> command = {FARWEAVE_CONSOLE_PROGRAM, "--settings", settingsPath_,
                                            "--server", "127.0.0.1:" + std::to_string(port_)};
        // A fixed time zone and a UTF-8 locale keep the screen text the same on every machine; the
        // caller's variables are added after them.
        std::vector<std::string> env = {"TZ=UTC", "LC_ALL=C.UTF-8"};
        env.insert(env.end(), environment.begin(), environment.end());
        ASSERT_TRUE(terminal_->Start(width, height, command, env));
        // Waiting for both "logged on" and the clients tab means every test begins connected with
        // the first page drawn.
        ASSERT_TRUE(terminal_->WaitForText("logged on")) << terminal_->Last();
        ASSERT_TRUE(terminal_->WaitForText("[1 Clients]")) << terminal_->Last();
    }

    // Checks every 20 ms for up to 20 s; false means the program was still running at the
    // deadline.
    bool WaitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!terminal_->ProgramEnded()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::string directory_;
    std::string settingsPath_;
    std::unique_ptr<BrokerSimulator> simulator_;
    std::uint16_t port_ = 0;
    std::unique_ptr<TmuxTerminal> terminal_;
};

TEST_F(TerminalEndToEnd, TabsSortFilterAndDetailFollowTheKeys) {
    StartView(80, 24);
    TmuxTerminal& t = *terminal_;
    // Every client and the monitor itself.
    EXPECT_TRUE(t.WaitForText(std::to_string(kTerminalClients + 1) + " rows")) << t.Last();
    const std::vector<std::string> first = Lines(t.Screen());
    ASSERT_EQ(first.size(), 24u);
    // rfind with position 0 only matches at the start, so this checks that the header line begins
    // with the server and state.
    EXPECT_EQ(first[0].rfind(" 127.0.0.1:" + std::to_string(port_) + "  logged on", 0), 0u);
    EXPECT_EQ(first[23].rfind(" k disconnect  1-4 page", 0), 0u) << first[23];

    t.Keys({"2"});
    EXPECT_TRUE(t.WaitForText("[2 Debug messages]")) << t.Last();
    EXPECT_TRUE(t.WaitForText("following the newest")) << t.Last();
    t.Keys({"Tab"});
    EXPECT_TRUE(t.WaitForText("[3 Periodic processes]")) << t.Last();
    EXPECT_TRUE(t.WaitForText(std::to_string(kTerminalPeriodic) + " rows")) << t.Last();

    // Sorted by the first column, then back to the page's own order past the last one.
    t.Keys({">"});
    // The sort column's heading is marked ^ when ascending; i turns it to v.
    EXPECT_TRUE(t.WaitForText("Process^")) << t.Last();
    t.Keys({"i"});
    EXPECT_TRUE(t.WaitForText("Processv")) << t.Last();

    // The filter applies with each key; a broken expression says so and hides nothing.
    t.Keys({"/"});
    // "/(/" is a regular expression with an unclosed group, so the filter is not applied and every
    // row stays.
    t.Type("/(/");
    EXPECT_TRUE(t.WaitForText("filter not applied")) << t.Last();
    EXPECT_TRUE(t.WaitForText(std::to_string(kTerminalPeriodic) + " rows")) << t.Last();
    // Three backspaces erase what was typed before the plain text is entered.
    t.Keys({"BSpace", "BSpace", "BSpace"});
    t.Type("zzz-no-such-process");
    EXPECT_TRUE(t.WaitForText("0 of " + std::to_string(kTerminalPeriodic) + " rows, filter zzz"))
        << t.Last();
    // After Escape the expected count is followed by two spaces, so no "of" or filter part may
    // follow it.
    t.Keys({"Escape"});
    EXPECT_TRUE(t.WaitForText(std::to_string(kTerminalPeriodic) + " rows  ")) << t.Last();

    t.Keys({"4"});
    EXPECT_TRUE(t.WaitForText("[4 Asynchronous processes]")) << t.Last();
    EXPECT_TRUE(t.WaitForText(std::to_string(kTerminalAsync) + " rows")) << t.Last();
    // Enter opens the detail of the selected asynchronous process.
    t.Keys({"Enter"});
    EXPECT_TRUE(t.WaitForText("Detail: ")) << t.Last();
    EXPECT_TRUE(t.WaitForText("Return value:")) << t.Last();
    t.Keys({"Escape"});
    EXPECT_TRUE(t.WaitFor([](const std::string& s) {
        return s.find("Detail: ") == std::string::npos;
    })) << t.Last();

    t.Keys({"?"});
    EXPECT_TRUE(t.WaitForText("Keys of the terminal view")) << t.Last();
    // Escape closes the help and q quits; an exit status of 0 and the settings file now existing
    // show the quit path writes the settings.
    t.Keys({"Escape", "q"});
    ASSERT_TRUE(WaitForEnd()) << t.Screen();
    EXPECT_EQ(t.ExitStatus(), 0);
    EXPECT_TRUE(std::filesystem::exists(settingsPath_));
}

TEST_F(TerminalEndToEnd, AStopNamesItsTargetAndRunsOnlyOnYes) {
    StartView(100, 24);
    TmuxTerminal& t = *terminal_;
    t.Keys({"3"});
    ASSERT_TRUE(t.WaitForText(std::to_string(kTerminalPeriodic) + " rows")) << t.Last();
    // Down moves off the first row before x, so the question names the second periodic process.
    t.Keys({"Down", "x"});
    ASSERT_TRUE(t.WaitForText("?  y/n")) << t.Last();
    // The path is read from the question so that the later steps can match it without knowing the
    // simulator's process names.
    const std::regex question(R"(Stop periodic process (\S+\.prc)\?  y/n)");
    std::smatch found;
    const std::string asked = t.Last();
    ASSERT_TRUE(std::regex_search(asked, found, question)) << asked;
    const std::string path = found[1];

    t.Keys({"n"});
    EXPECT_TRUE(t.WaitForText("Cancelled; nothing was sent to the server.")) << t.Last();

    t.Keys({"x"});
    ASSERT_TRUE(t.WaitForText("Stop periodic process " + path + "?")) << t.Last();
    t.Keys({"y"});
    EXPECT_TRUE(t.WaitForText("Asked the server to stop " + path + ".")) << t.Last();

    // The own session is refused before any question.
    t.Keys({"1", "End", "k"});
    EXPECT_TRUE(t.WaitForText("The monitor does not disconnect its own session.")) << t.Last();
}

TEST_F(TerminalEndToEnd, PageCommandsNameWhatTheyReachAndTellTheOutcome) {
    StartView(120, 30);
    TmuxTerminal& t = *terminal_;
    t.Keys({"3"});
    ASSERT_TRUE(t.WaitForText(std::to_string(kTerminalPeriodic) + " rows")) << t.Last();
    // The filter hides every row; a command on all processes still reaches them, and says so.
    t.Keys({"/"});
    t.Type("zzz-none");
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitForText("0 of " + std::to_string(kTerminalPeriodic) + " rows")) << t.Last();
    // x needs a selected row, so with every row hidden it is refused.
    t.Keys({"x"});
    EXPECT_TRUE(t.WaitForText("no row is selected")) << t.Last();
    t.Keys({"D"});
    const std::string count = std::to_string(kTerminalPeriodic);
    // D reaches every process on the server, and the question counts both those listed and those
    // hidden by the filter.
    ASSERT_TRUE(t.WaitForText("Disable every periodic process on the server (" + count +
                              " listed, " + count + " of them hidden by the filter)?  y/n"))
        << t.Last();
    t.Keys({"y"});
    EXPECT_TRUE(t.WaitForText("Asked the server to disable every periodic process.")) << t.Last();

    t.Keys({"4"});
    ASSERT_TRUE(t.WaitForText("[4 Asynchronous processes]")) << t.Last();
    // W switches a display setting of the page and reports its new value.
    t.Keys({"W"});
    EXPECT_TRUE(t.WaitForText("Display waiting processes: off")) << t.Last();
    t.Keys({"P"});
    EXPECT_TRUE(t.WaitForText("Asynchronous processes: the list is refreshed.")) << t.Last();

    t.Keys({"2"});
    ASSERT_TRUE(t.WaitForText("[2 Debug messages]")) << t.Last();
    t.Keys({"c"});
    // Only the start of the question is matched because the message count depends on the
    // simulator.
    ASSERT_TRUE(t.WaitForText("Clear the debug list (")) << t.Last();
    t.Keys({"y"});
    EXPECT_TRUE(t.WaitForText("messages from the debug list.")) << t.Last();
}

TEST_F(TerminalEndToEnd, TheBrokerGoneAndBackAndAResize) {
    StartView(200, 60);
    TmuxTerminal& t = *terminal_;
    ASSERT_EQ(Lines(t.Screen()).size(), 60u);
    // The last data must have arrived before the broker goes, or there is none to show.
    ASSERT_TRUE(t.WaitForText(std::to_string(kTerminalClients + 1) + " rows")) << t.Last();
    // The port is kept so that the new simulator listens where the view will reconnect.
    const std::uint16_t port = port_;
    simulator_->Stop();
    // Resetting the stopped simulator keeps TearDown from stopping it a second time.
    simulator_.reset();
    EXPECT_TRUE(t.WaitForText("There is no connection to the server.")) << t.Last();
    EXPECT_TRUE(t.WaitForText("r  Reconnect now")) << t.Last();
    EXPECT_TRUE(t.WaitForText("Next try at")) << t.Last();
    EXPECT_TRUE(t.WaitForText("l  Show the last data")) << t.Last();
    // l shows the last data received while there is no connection.
    t.Keys({"l"});
    EXPECT_TRUE(t.WaitForText("the lists show the last data received")) << t.Last();
    EXPECT_TRUE(t.WaitForText(std::to_string(kTerminalClients + 1) + " rows")) << t.Last();

    StartSimulator(port);
    // r asks for an immediate reconnect instead of waiting for the next try.
    t.Keys({"r"});
    EXPECT_TRUE(t.WaitFor([](const std::string& s) {
        return s.find("logged on") != std::string::npos &&
               s.find("last data received") == std::string::npos;
    })) << t.Last();

    // After the resize the screen must be redrawn at 24 lines with the header, the tab line and
    // the key line in their places.
    t.Resize(80, 24);
    EXPECT_TRUE(t.WaitFor([](const std::string& s) {
        const std::vector<std::string> lines = Lines(s);
        return lines.size() == 24 && lines[0].rfind(" 127.0.0.1:", 0) == 0 &&
               lines[1].rfind("[1 Clients]", 0) == 0 && lines[23].rfind(" k disconnect", 0) == 0;
    })) << t.Last();
}

TEST_F(TerminalEndToEnd, AHangUpEndsTheViewWithTheSettingsSaved) {
    // NO_COLOR=1 is added to this run's environment only.
    StartView(80, 24, {"NO_COLOR=1"});
    TmuxTerminal& t = *terminal_;
    // The pid is taken before the hang-up so that the process can still be watched after the pane
    // is gone.
    const pid_t pid = t.ProgramPid();
    ASSERT_GT(pid, 0);
    // The settings file must not exist yet, so that its presence afterwards comes from the hang-up
    // path and not from an earlier save.
    ASSERT_FALSE(std::filesystem::exists(settingsPath_));
    t.HangUp();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Signal 0 sends nothing; kill succeeds while the process still exists, so the loop waits for
    // it to end or for 20 s to pass.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "still running after the hang-up";
    EXPECT_TRUE(std::filesystem::exists(settingsPath_));
}

}  // namespace
}  // namespace farweave::test
