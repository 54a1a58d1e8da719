// The console program run as a process against a simulator in this process: its snapshot,
// its commands, its exit statuses and its end on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JsonValue.h"
#include "broker/BrokerSimulator.h"
#include "broker/FaultSettings.h"
#include "values/WideString.h"

namespace farweave::test {
namespace {

using namespace std::chrono_literals;

// The world's sizes; client lists have kClients + 1 rows because the monitor's own session is
// listed as a client too.
constexpr int kClients = 5;
constexpr int kPeriodic = 4;
constexpr int kAsync = 4;
// Headings in the order the console writes them as JSON keys; Keys() comparisons need the exact
// order and spelling.
const std::vector<std::string> kClientHeadings = {
    "Client",     "Address",       "User", "Time of connection", "Packets read", "Packets written",
    "Bytes read", "Bytes written", "Locks"};
const std::vector<std::string> kDebugHeadings = {"Client", "Time", "Message", "level"};
const std::vector<std::string> kPeriodicHeadings = {
    "Process",          "Path",  "Last executed", "Last evalution time", "Next scheduled on",
    "# of evaluations", "Status"};
const std::vector<std::string> kAsyncHeadings = {"Process ID",   "Object",     "Operation",
                                                 "Status",       "Start Time", "End Time",
                                                 "Return Value", "Message"};
// The status line of a run with nothing else to report, checked in both the JSON and the text
// snapshot.
constexpr char kIdleText[] = "Client and periodic lists are refreshed every 60 seconds";

// Simulator text is UTF-16; UTF-8 makes it comparable with the console's output.
std::string Utf8(const std::u16string& text) {
    return WideString(std::u16string_view(text)).ToNarrow();
}

// World times as the console shows them with TZ=UTC and LC_ALL=C.
std::string TimeText(std::int64_t unixMicros) {
    // Integer division drops the fraction, so 1,500,000 µs gives second 1; gmtime matches the
    // console's TZ=UTC, and %y gives a two-digit year.
    std::time_t seconds = static_cast<std::time_t>(unixMicros / 1000000);
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%m/%d/%y %H:%M:%S", &fields);
    return buffer;
}

class ConsoleEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory; no
        // settings file is made, so a test starts without stored settings unless it writes them.
        std::string pattern = (std::filesystem::temp_directory_path() / "farweave-console-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        settingsPath_ = directory_ + "/settings.reg";
    }

    void TearDown() override {
        // The simulator is stopped before its directory is removed.
        if (simulator_) {
            simulator_->Stop();
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    static BrokerOptions Options() {
        BrokerOptions options;
        // The real port is read back through Port(); seed 17 builds the same world on every run,
        // and debugRate 0 keeps the debug page empty unless a test pushes messages.
        options.port = 0;
        options.manualClock = true;
        options.world.seed = 17;
        options.world.clientCount = kClients;
        options.world.periodicCount = kPeriodic;
        options.world.asyncCount = kAsync;
        options.world.debugRate = 0;
        return options;
    }

    // Options come by value so a test can pass a changed copy of Options(); the simulator's last
    // error is printed when it does not start.
    void StartSimulator(BrokerOptions options = Options()) {
        simulator_ = std::make_unique<BrokerSimulator>(std::move(options));
        ASSERT_TRUE(simulator_->Start()) << simulator_->LastError();
    }

    std::vector<std::string> Arguments(const std::vector<std::string>& extra) const {
        // The console gets its own settings file in the temporary directory, and --server only
        // when a simulator exists.
        std::vector<std::string> arguments = {FARWEAVE_CONSOLE_PROGRAM, "--settings",
                                              settingsPath_};
        if (simulator_) {
            arguments.push_back("--server");
            arguments.push_back("127.0.0.1:" + std::to_string(simulator_->Port()));
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    // UTC and the C locale make the console's times come out as TimeText writes them.
    static std::vector<std::string> Environment() { return {"TZ=UTC", "LC_ALL=C"}; }

    // A child still running after 20 s is killed, and the result then shows timedOut.
    ChildProcess::Result Run(const std::vector<std::string>& extra) {
        ChildProcess child;
        EXPECT_TRUE(child.Start(Arguments(extra), Environment()));
        return child.Finish(20s);
    }

    // Runs --once --json with the extra arguments; the parsed snapshot, or fails the test.
    JsonValue Snapshot(const std::vector<std::string>& extra, int expectedExit = 0) {
        // --once and --json come first, then the test's options and commands. The run stays in
        // last_ so tests can check standard error afterwards.
        std::vector<std::string> arguments = {"--once", "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        last_ = Run(arguments);
        EXPECT_TRUE(last_.exited) << last_.err;
        EXPECT_EQ(last_.exitCode, expectedExit) << last_.err;
        auto parsed = JsonParser::Parse(last_.out);
        EXPECT_TRUE(parsed.has_value()) << last_.out;
        // When parsing fails the expectation above has already failed, and an empty JsonValue is
        // returned.
        return parsed.value_or(JsonValue{});
    }

    static const JsonValue* RowWith(const JsonValue& snapshot, const std::string& page,
                                    const std::string& key, const std::string& value) {
        // The first row of the page whose text under key equals value, or null when the page or
        // such a row is missing.
        const JsonValue* rows = snapshot.Find(page);
        if (rows == nullptr) {
            return nullptr;
        }
        for (const JsonValue& row : rows->items) {
            if (row.Text(key) == value) {
                return &row;
            }
        }
        return nullptr;
    }

    static const JsonValue* PeriodicRow(const JsonValue& snapshot, const std::string& fullPath) {
        for (const JsonValue& row : snapshot.Find("periodic")->items) {
            // Rows hold the directory and the file name apart: Path C:\New with Process fresh.prc
            // matches C:\New\fresh.prc.
            if (row.Text("Path") + "\\" + row.Text("Process") == fullPath) {
                return &row;
            }
        }
        return nullptr;
    }

    template <typename Reader>
    void Inspect(Reader reader) {
        // The reader runs inside the simulator's inspection callback; an ASSERT in it returns only
        // from that callback.
        simulator_->InspectWorld([&](const SimulatedWorld& world) { reader(world); });
    }

    // The console's session has its notification connection, so pushed messages reach it.
    bool WaitForNotificationConnection() const {
        // Any session with a notification connection counts, so this suits a test whose console is
        // the only session; it gives up after 10 s.
        return simulator_->WaitFor(
            [](const SimulatorStatus& status) {
                for (const auto& session : status.sessions) {
                    if (session.notificationConnections > 0) {
                        return true;
                    }
                }
                return false;
            },
            10s);
    }

    void PushDebugMessage(const std::u16string& clientName, std::int32_t clientId,
                          std::uint32_t level, const std::u16string& text) {
        DebugMessage message;
        message.clientName = clientName;
        message.clientId = clientId;
        message.level = level;
        message.text = text;
        simulator_->PushDebugMessage(message);
    }

    // An empty string when the console wrote no settings file.
    std::string ReadSettings() const {
        std::ifstream file(settingsPath_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string directory_;
    std::string settingsPath_;
    std::unique_ptr<BrokerSimulator> simulator_;
    ChildProcess::Result last_;
};

// Each page of one --once --json run is compared with the simulator's own world, row by row.
TEST_F(ConsoleEndToEnd, JsonSnapshotShowsEveryPageOfTheWorld) {
    StartSimulator();
    JsonValue snapshot = Snapshot({});
    ASSERT_EQ(snapshot.type, JsonValue::Type::Object);
    // Keys are compared in order, so the console must write them in this sequence.
    EXPECT_EQ(snapshot.Keys(),
              (std::vector<std::string>{"server", "port", "connected", "clientId", "title",
                                        "status", "clients", "debug", "periodic", "async"}));
    EXPECT_EQ(snapshot.Text("server"), "127.0.0.1");
    EXPECT_EQ(snapshot.Find("port")->number, simulator_->Port());
    EXPECT_TRUE(snapshot.Find("connected")->boolean);
    const std::string port = std::to_string(simulator_->Port());
    // The title counts the monitor's own session, so 5 simulated clients show as 6.
    EXPECT_EQ(snapshot.Text("title"), "Keltro Farweave Broker Monitor - " +
                                          std::to_string(kClients + 1) +
                                          " client(s) - Monitoring 127.0.0.1:" + port);
    EXPECT_EQ(snapshot.Text("status"), kIdleText);
    EXPECT_TRUE(snapshot.Find("debug")->items.empty());

    // The monitor's own session is a client too.
    const std::string ownId = std::to_string(static_cast<int>(snapshot.Find("clientId")->number));
    const JsonValue* own = RowWith(snapshot, "clients", "Client", ownId);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Text("User"), "This server monitor");
    EXPECT_EQ(own->Text("Address"), "127.0.0.1");

    // kClients + 1 rows: each simulated client plus the monitor's session checked above.
    ASSERT_EQ(snapshot.Find("clients")->items.size(), static_cast<std::size_t>(kClients + 1));
    for (const JsonValue& row : snapshot.Find("clients")->items) {
        EXPECT_EQ(row.Keys(), kClientHeadings);
    }
    Inspect([&](const SimulatedWorld& world) {
        // Counters are taken at the world's current time and cast to 32 bits, as the console shows
        // them.
        const std::int64_t now = world.NowMicros();
        ASSERT_EQ(world.Clients().Clients().size(), static_cast<std::size_t>(kClients));
        for (const SimClient& client : world.Clients().Clients()) {
            const JsonValue* row =
                RowWith(snapshot, "clients", "Client", std::to_string(client.id));
            ASSERT_NE(row, nullptr) << client.id;
            EXPECT_EQ(row->Text("Address"), Utf8(client.address));
            // The user name is checked only for clients of type 0.
            if (client.type == 0) {
                EXPECT_EQ(row->Text("User"), Utf8(client.user));
            }
            EXPECT_EQ(row->Text("Time of connection"), TimeText(client.connectedMicros));
            EXPECT_EQ(row->Text("Packets read"),
                      std::to_string(static_cast<std::int32_t>(
                          client.CounterAt(SimClient::kPacketsRead, now))));
            EXPECT_EQ(row->Text("Locks"), std::to_string(static_cast<std::int32_t>(
                                              client.CounterAt(SimClient::kLocks, now))));
        }

        // Periodic rows are found by full path and asynchronous rows by ID, so the order of rows
        // is not checked.
        ASSERT_EQ(snapshot.Find("periodic")->items.size(), world.Periodic().Processes().size());
        for (const SimPeriodicProcess& process : world.Periodic().Processes()) {
            const JsonValue* row = PeriodicRow(snapshot, Utf8(process.path));
            ASSERT_NE(row, nullptr) << Utf8(process.path);
            EXPECT_EQ(row->Keys(), kPeriodicHeadings);
            EXPECT_EQ(row->Text("# of evaluations"), std::to_string(process.evaluations));
        }

        ASSERT_EQ(snapshot.Find("async")->items.size(), world.Async().Processes().size());
        for (const auto& [id, process] : world.Async().Processes()) {
            const JsonValue* row = RowWith(snapshot, "async", "Process ID", std::to_string(id));
            ASSERT_NE(row, nullptr) << id;
            EXPECT_EQ(row->Keys(), kAsyncHeadings);
            EXPECT_EQ(row->Text("Object"), Utf8(process.object));
            EXPECT_EQ(row->Text("Operation"), Utf8(process.operation));
        }
    });
    // A successful snapshot writes nothing to standard error.
    EXPECT_TRUE(last_.err.empty()) << last_.err;
}

TEST_F(ConsoleEndToEnd, TextSnapshotAlignsEachPageUnderTitleAndStatus) {
    StartSimulator();
    // Text output of one tab: the title, the status, a blank line, the page name with its row
    // count, the headings, then one line per row.
    last_ = Run({"--once", "--tab", "periodic"});
    ASSERT_EQ(last_.exitCode, 0) << last_.err;
    std::istringstream lines(last_.out);
    std::string title;
    std::string status;
    std::string blank;
    std::string name;
    std::string headings;
    std::getline(lines, title);
    std::getline(lines, status);
    std::getline(lines, blank);
    std::getline(lines, name);
    std::getline(lines, headings);
    EXPECT_EQ(title.rfind("Keltro Farweave Broker Monitor - ", 0), 0u) << title;
    EXPECT_EQ(status, kIdleText);
    EXPECT_EQ(name, "Periodic processes (" + std::to_string(kPeriodic) + ")");
    // Every row starts its "Path" cell where the heading does.
    const std::size_t pathColumn = headings.find("Path");
    ASSERT_NE(pathColumn, std::string::npos);
    std::string row;
    int rows = 0;
    while (std::getline(lines, row)) {
        ++rows;
        EXPECT_EQ(row.substr(pathColumn, 3), "C:\\") << row;
    }
    EXPECT_EQ(rows, kPeriodic);
    // Only the chosen tab is printed.
    EXPECT_EQ(last_.out.find("Clients ("), std::string::npos);
}

TEST_F(ConsoleEndToEnd, CsvSnapshotWritesTheFilteredPageWithItsValues) {
    StartSimulator();
    // The filter keeps the clients whose Client text ends in an even digit.
    last_ = Run({"--once", "--csv", "--filter", "clients:client=/[02468]$/"});
    ASSERT_EQ(last_.exitCode, 0) << last_.err;
    std::vector<std::string> lines;
    // Lines are split on CR LF; a last piece without CR LF fails the test.
    for (std::size_t start = 0; start < last_.out.size();) {
        const std::size_t end = last_.out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(last_.out.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_GE(lines.size(), 2u) << last_.out;
    // A value column follows shown columns such as Client and Time of connection.
    EXPECT_EQ(
        lines[0].rfind(
            "Client,Client (value),Address,User,Time of connection,Time of connection (value),", 0),
        0u)
        << lines[0];
    // Each row's id must end in an even digit, and its Client and Client (value) fields hold the
    // same text, as in 4,4,.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string id = lines[k].substr(0, lines[k].find(','));
        ASSERT_FALSE(id.empty());
        EXPECT_EQ((id.back() - '0') % 2, 0) << lines[k];
        EXPECT_EQ(lines[k].rfind(id + "," + id + ",", 0), 0u) << lines[k];
    }
    // Some clients are filtered out, so fewer than kClients + 1 rows remain.
    EXPECT_LT(lines.size() - 1, static_cast<std::size_t>(kClients) + 1);
}

TEST_F(ConsoleEndToEnd, OldRecordVersionsShowAsTheirVersionAllows) {
    BrokerOptions options = Options();
    options.faults.oldRecordVersions = true;
    // 30 clients give the seed enough records that some carry version 0.
    options.world.clientCount = 30;
    StartSimulator(options);
    JsonValue snapshot = Snapshot({});
    int versionZero = 0;
    Inspect([&](const SimulatedWorld& world) {
        for (const SimClient& client : world.Clients().Clients()) {
            const JsonValue* row =
                RowWith(snapshot, "clients", "Client", std::to_string(client.id));
            ASSERT_NE(row, nullptr) << client.id;
            // Version 0 carries no time: the empty date of day 0 in local time.
            std::string expected =
                client.legacyVersion == 0 ? "12/30/99 00:00:00" : TimeText(client.connectedMicros);
            EXPECT_EQ(row->Text("Time of connection"), expected) << client.id;
            versionZero += client.legacyVersion == 0 ? 1 : 0;
        }
    });
    // Keeps the test from passing without ever meeting a record of version 0.
    EXPECT_GT(versionZero, 0) << "the seed gives no record of version 0";
}

TEST_F(ConsoleEndToEnd, TagZeroStringsAreReadInTheAnsiCodePage) {
    BrokerOptions options = Options();
    options.faults.ansiStrings = true;
    StartSimulator(options);
    JsonValue snapshot = Snapshot({});
    int nonAscii = 0;
    Inspect([&](const SimulatedWorld& world) {
        for (const SimClient& client : world.Clients().Clients()) {
            if (client.type != 0) {
                continue;
            }
            const JsonValue* row =
                RowWith(snapshot, "clients", "Client", std::to_string(client.id));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->Text("User"), Utf8(client.user));
            for (char16_t unit : client.user) {
                nonAscii += unit > 0x7F ? 1 : 0;
            }
        }
    });
    // Keeps the test from passing on user names that are all ASCII, which would not exercise the
    // code page.
    EXPECT_GT(nonAscii, 0) << "the seed gives no user name beyond ASCII";
}

TEST_F(ConsoleEndToEnd, DebugMessagesArriveEscapedWithTheirLevel) {
    StartSimulator();
    // The push waits on a second thread, because Snapshot blocks until the console has ended and
    // the console connects only inside it.
    std::thread pusher([&] {
        if (WaitForNotificationConnection()) {
            PushDebugMessage(u"Unit \"7\"", 42, 3, u"line1\r\nline2\ttab \\ back \x01 ctl \u00e9");
        }
    });
    // --listen 0.5 keeps the --once run open long enough for the pushed message to arrive.
    JsonValue snapshot = Snapshot({"--listen", "0.5"});
    pusher.join();
    ASSERT_EQ(snapshot.Find("debug")->items.size(), 1u) << last_.out;
    const JsonValue& row = snapshot.Find("debug")->items[0];
    EXPECT_EQ(row.Keys(), kDebugHeadings);
    EXPECT_EQ(row.Text("Client"), "42 - Unit \"7\"");
    // CR LF becomes the two characters \n and the tab \t, while the lone backslash and byte 0x01
    // stay as they are in the decoded text; é arrives as UTF-8 C3 A9.
    EXPECT_EQ(row.Text("Message"), "line1\\nline2\\ttab \\ back \x01 ctl \xC3\xA9");
    EXPECT_EQ(row.Find("level")->number, 3);
    // 17 characters is the length of %m/%d/%y %H:%M:%S, the same layout as TimeText.
    EXPECT_EQ(row.Text("Time").size(), 17u) << row.Text("Time");
    // The control character is written as an escape, never raw.
    EXPECT_NE(last_.out.find("back \\u0001 ctl"), std::string::npos) << last_.out;
}

TEST_F(ConsoleEndToEnd, DisconnectRemovesTheClientAndRefreshes) {
    StartSimulator();
    // The command runs before the listing, so client 3 is gone from it: kClients + 1 rows minus
    // one.
    JsonValue snapshot = Snapshot({"disconnect", "3"});
    EXPECT_EQ(RowWith(snapshot, "clients", "Client", "3"), nullptr);
    EXPECT_EQ(snapshot.Find("clients")->items.size(), static_cast<std::size_t>(kClients));
    Inspect([&](const SimulatedWorld& world) { EXPECT_EQ(world.Clients().Find(3), nullptr); });
}

TEST_F(ConsoleEndToEnd, CommandsOnRowsThatCannotBeChosenFail) {
    StartSimulator();
    struct Case {
        std::vector<std::string> command;
        std::string message;
    };
    // A fresh world numbers the monitor's first session after its clients.
    const std::string ownId = std::to_string(kClients + 1);
    // Each failing command ends the run with status 1 and its message on standard error, yet the
    // snapshot is still written and lists all kClients + 1 clients.
    const std::vector<Case> cases = {
        {{"disconnect", ownId}, "disconnect " + ownId + ": the monitor does not disconnect"},
        {{"disconnect", "99"}, "disconnect 99: no client with id 99"},
        {{"stop", "C:\\No\\such.prc"}, "no periodic process C:\\No\\such.prc"},
        {{"stop-async", "77"}, "no asynchronous process with ID 77"},
    };
    for (const Case& c : cases) {
        JsonValue snapshot = Snapshot(c.command, 1);
        EXPECT_NE(last_.err.find(c.message), std::string::npos) << last_.err;
        EXPECT_EQ(snapshot.Find("clients")->items.size(), static_cast<std::size_t>(kClients + 1));
    }
}

TEST_F(ConsoleEndToEnd, StartThenStopAPeriodicProcess) {
    StartSimulator();
    const std::string path = "C:\\New\\fresh.prc";
    // Both commands run in one invocation, in the order given, before the snapshot is taken.
    JsonValue snapshot = Snapshot({"start", path, "stop", path});
    const JsonValue* row = PeriodicRow(snapshot, path);
    ASSERT_NE(row, nullptr) << last_.out;
    EXPECT_EQ(row->Text("Status"), "Waiting to stop");
    Inspect([&](const SimulatedWorld& world) {
        const SimPeriodicProcess* process = world.Periodic().Find(u"C:\\New\\fresh.prc");
        ASSERT_NE(process, nullptr);
        // The simulator's own state confirms the stop request, not only the console's status text.
        EXPECT_EQ(process->stopPhase, SimPeriodicProcess::kStopRequested);
    });
}

TEST_F(ConsoleEndToEnd, DisableAndEnableOneProcessThenAll) {
    StartSimulator();
    std::string path;
    Inspect([&](const SimulatedWorld& world) {
        // The first periodic process of the seeded world.
        path = Utf8(world.Periodic().Processes().front().path);
    });
    JsonValue snapshot = Snapshot({"disable", path});
    EXPECT_EQ(PeriodicRow(snapshot, path)->Text("Status"), "Disabled");
    snapshot = Snapshot({"enable", path});
    EXPECT_NE(PeriodicRow(snapshot, path)->Text("Status"), "Disabled");

    snapshot = Snapshot({"disable-all"});
    for (const JsonValue& row : snapshot.Find("periodic")->items) {
        // Matching isabled accepts the status whether its first letter is upper or lower case.
        EXPECT_NE(row.Text("Status").find("isabled"), std::string::npos) << row.Text("Status");
    }
    Inspect([&](const SimulatedWorld& world) {
        for (const SimPeriodicProcess& process : world.Periodic().Processes()) {
            EXPECT_TRUE(process.disabled);
        }
    });
    // After enable-all only the simulator's state is checked.
    snapshot = Snapshot({"enable-all"});
    Inspect([&](const SimulatedWorld& world) {
        for (const SimPeriodicProcess& process : world.Periodic().Processes()) {
            EXPECT_FALSE(process.disabled);
        }
    });
}

TEST_F(ConsoleEndToEnd, StopAllAsksAndNeedsYes) {
    StartSimulator();
    const std::string path = "C:\\New\\fresh.prc";
    // Starting a process gives stop-all something running to stop.
    Snapshot({"start", path});
    // Without --yes the command is refused with status 1 and the process keeps running.
    JsonValue snapshot = Snapshot({"stop-all"}, 1);
    EXPECT_NE(last_.err.find("Warning: You have selected to stop all periodic processes."),
              std::string::npos)
        << last_.err;
    EXPECT_NE(last_.err.find("give --yes"), std::string::npos) << last_.err;
    EXPECT_EQ(PeriodicRow(snapshot, path)->Text("Status"), "Running");

    snapshot = Snapshot({"--yes", "stop-all"});
    EXPECT_EQ(PeriodicRow(snapshot, path)->Text("Status"), "Waiting to stop");
}

TEST_F(ConsoleEndToEnd, StopAsyncEndsTheProcessOnce) {
    StartSimulator();
    std::string id;
    Inspect([&](const SimulatedWorld& world) {
        for (const auto& [processId, process] : world.Async().Processes()) {
            // The first process still waiting or running; one that has already ended could not be
            // stopped.
            if (id.empty() && (process.state == SimAsyncProcess::kWaiting ||
                               process.state == SimAsyncProcess::kRunning)) {
                id = std::to_string(processId);
            }
        }
    });
    ASSERT_FALSE(id.empty());
    JsonValue snapshot = Snapshot({"stop-async", id});
    const JsonValue* row = RowWith(snapshot, "async", "Process ID", id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Text("Status"), "Error");
    EXPECT_EQ(row->Text("Message"), "Stopped on request of a server monitor;no changes were saved");
    // A process that has ended cannot be stopped again. The ID names the process by number,
    // not by how the list spells it.
    Snapshot({"stop-async", "0" + id}, 1);
    // With id 5 the command gets 05, and the message repeats the command as typed.
    EXPECT_NE(last_.err.find("stop-async 0" + id + ": failed"), std::string::npos) << last_.err;
}

TEST_F(ConsoleEndToEnd, CommandsKeepTheStoredTab) {
    StartSimulator();
    {
        std::ofstream file(settingsPath_);
        // Tab 1 is stored before the run; the settings saved after a command must still hold it.
        file << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                "\"ActiveTab\"=dword:00000001\n";
    }
    last_ = Run({"--once", "disable-all"});
    EXPECT_EQ(last_.exitCode, 0) << last_.err;
    EXPECT_NE(ReadSettings().find("\"ActiveTab\"=dword:00000001"), std::string::npos)
        << ReadSettings();
}

TEST_F(ConsoleEndToEnd, WithoutServerOptionUsesTheStoredServerAndPort) {
    StartSimulator();
    {
        std::ofstream file(settingsPath_);
        // The port is stored as eight hex digits: port 40000 is written as dword:00009c40.
        file << "Farweave Settings 1\n\n[Software\\VRELS]\n\"ServerAddress\"=\"127.0.0.1\"\n"
             << "\"WinSockPort\"=dword:" << std::hex << std::setw(8) << std::setfill('0')
             << simulator_->Port() << "\n";
    }
    // The arguments are built here without Arguments() so that no --server is given.
    std::vector<std::string> arguments = {FARWEAVE_CONSOLE_PROGRAM, "--settings", settingsPath_,
                                          "--once", "--json"};
    ChildProcess child;
    ASSERT_TRUE(child.Start(arguments, Environment()));
    last_ = child.Finish(20s);
    EXPECT_EQ(last_.exitCode, 0) << last_.err;
    auto snapshot = JsonParser::Parse(last_.out);
    ASSERT_TRUE(snapshot.has_value()) << last_.out;
    EXPECT_EQ(snapshot->Text("server"), "127.0.0.1");
    EXPECT_EQ(snapshot->Find("port")->number, simulator_->Port());
    EXPECT_TRUE(snapshot->Find("connected")->boolean);
}

// Nothing lost means here: a save that cannot be made is said on standard error, and the exit
// status still tells how the session went.
TEST_F(ConsoleEndToEnd, ASettingsSaveThatFailsIsReportedButKeepsTheExitStatus) {
    StartSimulator();
    { std::ofstream blocker(directory_ + "/not-a-directory"); }
    settingsPath_ = directory_ + "/not-a-directory/settings.reg";
    last_ = Run({"--once", "--json"});
    ASSERT_TRUE(last_.exited);
    EXPECT_EQ(last_.exitCode, 0) << last_.err;
    EXPECT_NE(last_.err.find("farweave-console: The settings could not be saved."),
              std::string::npos)
        << last_.err;
}

// One exit case: the name of a simulator fault setting, the status expected, and text standard
// error must contain.
struct ExitCase {
    const char* name;
    const char* fault;  // nullptr: no broker listens
    int exitCode;
    const char* message;
};

class ConsoleExitStatus : public ConsoleEndToEnd, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ConsoleExitStatus, EndsWithItsStatusAndSaysWhyOnStandardError) {
    const ExitCase& c = GetParam();
    BrokerOptions options = Options();
    if (c.fault != nullptr) {
        // A name the simulator does not know fails the test before the console runs.
        ASSERT_TRUE(ApplyFaultName(c.fault, options.faults));
    }
    StartSimulator(options);
    if (c.fault == nullptr) {
        // The simulator stays up for Inspect but accepts no connections.
        simulator_->StopListening();
    }
    // disable-all would change the world if it ran; the check below shows no command runs when the
    // session fails.
    last_ = Run({"--once", "--json", "disable-all"});
    ASSERT_TRUE(last_.exited);
    EXPECT_EQ(last_.exitCode, c.exitCode) << last_.err;
    EXPECT_NE(last_.err.find(c.message), std::string::npos) << last_.err;
    Inspect([&](const SimulatedWorld& world) {
        for (const SimPeriodicProcess& process : world.Periodic().Processes()) {
            EXPECT_FALSE(process.disabled) << "a command ran without a session";
        }
    });
}

// Version mismatches end with status 2 and connection failures with 3; the two unreachable cases
// check two parts of one message.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConsoleExitStatus,
    ::testing::Values(ExitCase{"WrongVersion", "wrong-version", 2, "don't have the same version"},
                      ExitCase{"NoVersion", "no-version", 2, "doesn't support version matching"},
                      ExitCase{"Denied", "deny", 3,
                               "Connection error: The server denied to log you on"},
                      ExitCase{"Refused", "refuse", 3, "unable to create a WIN32 thread"},
                      ExitCase{"Unreachable", nullptr, 3, "no connection to 127.0.0.1:"},
                      ExitCase{"UnreachableSaysWhy", nullptr, 3,
                               " has not been reached yet: the connection was refused."}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The live view says why the broker is gone, in the words of the window's no-connection page.
struct GoneCase {
    const char* name;
    // What the broker does once the console's session is up.
    void (*act)(BrokerSimulator& broker, std::int32_t session);
    // Texts the live view must all print once the broker is gone.
    std::vector<std::string> said;
};

class ConsoleBrokerGone : public ConsoleEndToEnd, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(ConsoleBrokerGone, TheLiveViewSaysWhyAndTheRunEndsWell) {
    const GoneCase& c = GetParam();
    StartSimulator();
    // Refreshes every 5 s, each reply waited for at most 1 s.
    std::ofstream(settingsPath_) << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                                    "\"RefreshRate\"=\"5000\"\n";
    const std::string machinePath = directory_ + "/machine.reg";
    std::ofstream(machinePath) << "Farweave Settings 1\n\n[Software\\VRELS]\n"
                                  "\"ReplyTimeLimit\"=dword:000003e8\n";
    std::vector<std::string> environment = Environment();
    // The machine settings file is named through the environment, not by an option.
    environment.push_back("FARWEAVE_MACHINE_SETTINGS=" + machinePath);
    ChildProcess child;
    ASSERT_TRUE(child.Start(Arguments({"--tab", "clients"}), environment));
    std::int32_t session = 0;
    // The console's session ID, taken from the first session with a notification connection, is
    // what the case acts on.
    ASSERT_TRUE(simulator_->WaitFor(
        [&](const SimulatorStatus& status) {
            for (const auto& s : status.sessions) {
                if (s.notificationConnections > 0) {
                    session = s.clientId;
                    return true;
                }
            }
            return false;
        },
        10s));
    // The broker acts only after the first client page is printed, so the live view is running.
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return out.find("Clients (") != std::string::npos; }, 10s));
    c.act(*simulator_, session);
    // 20 s leaves room for the 5 s refresh and the 1 s reply limit to notice the broker is gone.
    EXPECT_TRUE(child.WaitForOutput(
        [&](const std::string& out) {
            for (const std::string& text : c.said) {
                if (out.find(text) == std::string::npos) {
                    return false;
                }
            }
            return true;
        },
        20s));
    child.Signal(SIGINT);
    ChildProcess::Result result = child.Finish(10s);
    // The texts are checked again on the final output so that a failure prints all of it.
    for (const std::string& text : c.said) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    ASSERT_TRUE(result.exited);
    // It was logged on: a broker gone later is no failed run.
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ConsoleBrokerGone,
    ::testing::Values(GoneCase{"EndsTheSession",
                               [](BrokerSimulator& broker, std::int32_t session) {
                                   // The broker ends the console's session itself.
                                   broker.EndSession(session);
                               },
                               {"There is no connection to the server.",
                                " ended this monitor's session at ", "Next try at "}},
                      GoneCase{"StopsAnswering",
                               [](BrokerSimulator& broker, std::int32_t) {
                                   // Requests and logons both hang, so neither a refresh nor a new
                                   // logon gets an answer.
                                   FaultSettings frozen;
                                   frozen.hangRequests = true;
                                   frozen.logon = LogonFault::kHang;
                                   broker.SetFaults(frozen);
                               },
                               {"There is no connection to the server.", " was lost at ",
                                ": no answer within the time limit."}}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

class ConsoleLiveView : public ConsoleEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleLiveView, EndsCleanlyOnASignalAndSavesTheSettings) {
    StartSimulator();
    // No settings file exists before the run, so everything checked afterwards was written by the
    // console.
    ASSERT_FALSE(std::filesystem::exists(settingsPath_));
    ChildProcess child;
    ASSERT_TRUE(child.Start(Arguments({"--tab", "periodic"}), Environment()));
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) {
            return out.find("Periodic processes (" + std::to_string(kPeriodic) + ")") !=
                   std::string::npos;
        },
        10s));
    // SIGINT or SIGTERM, one per instance.
    child.Signal(GetParam());
    ChildProcess::Result result = child.Finish(10s);
    EXPECT_FALSE(result.timedOut);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string settings = ReadSettings();
    // The saved settings hold a rate of 60000 and tab 0, though this run showed the periodic page.
    EXPECT_NE(settings.find("\"RefreshRate\"=\"60000\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"ActiveTab\"=dword:00000000"), std::string::npos) << settings;
}

// A snapshot asks the broker for one refresh cycle, however long it listens: with a stored rate
// of 5 s and 6 s of listening, a refresh thread would have sent a second cycle.
TEST_F(ConsoleEndToEnd, OnceSendsExactlyOneRefreshCycle) {
    BrokerOptions options = Options();
    // The simulator records each request it receives, for counting below.
    options.recordRequests = true;
    StartSimulator(options);
    std::ofstream(settingsPath_) << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                                    "\"RefreshRate\"=\"5000\"\n";
    // 6 s of listening is longer than the stored 5 s rate.
    Snapshot({"--listen", "6"});
    int clientLists = 0;
    for (const ReceivedRequest& request : simulator_->ReceivedRequests()) {
        // Counts the requests other than greetings with bytes 3 and 0 at offsets 12 and 13, the
        // requests this test takes as client lists.
        if (!request.greeting && request.bytes.size() >= 16 && request.bytes[12] == 3 &&
            request.bytes[13] == 0) {
            ++clientLists;
        }
    }
    EXPECT_EQ(clientLists, 1);
}

// The tab the desktop window stored is the window's: the live view opens on its own choice (the
// client list without --tab) and saves the stored tab back untouched.
TEST_F(ConsoleEndToEnd, TheLiveViewOpensOnItsOwnTabAndKeepsTheWindowsStoredTab) {
    StartSimulator();
    // Stored tab 2 must not decide which page is shown.
    std::ofstream(settingsPath_) << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                                    "\"ActiveTab\"=dword:00000002\n";
    ChildProcess child;
    ASSERT_TRUE(child.Start(Arguments({}), Environment()));
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return out.find("Clients (") != std::string::npos; }, 10s));
    child.Signal(SIGINT);
    ChildProcess::Result result = child.Finish(10s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Without --tab the live view shows the clients page, never the periodic page.
    EXPECT_EQ(result.out.find("Periodic processes ("), std::string::npos) << result.out;
    const std::string settings = ReadSettings();
    EXPECT_NE(settings.find("\"ActiveTab\"=dword:00000002"), std::string::npos) << settings;
}

TEST_F(ConsoleEndToEnd, LiveViewPrintsDebugMessagesAsTheyArrive) {
    StartSimulator();
    ChildProcess child;
    ASSERT_TRUE(child.Start(Arguments({"--tab", "clients"}), Environment()));
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return out.find("Clients (") != std::string::npos; }, 10s));
    ASSERT_TRUE(WaitForNotificationConnection());
    // The text holds the ESC character 0x1B.
    PushDebugMessage(u"Unit", 42, 2, u"queue \x1b[2J full");
    // The escape character cannot reach the terminal.
    EXPECT_TRUE(child.WaitForOutput(
        [](const std::string& out) {
            // A live line shows the level in brackets and the client as id - name, and ESC is
            // printed as ?.
            return out.find("  [2]  42 - Unit: queue ?[2J full\n") != std::string::npos;
        },
        10s));
    child.Signal(SIGINT);
    ChildProcess::Result result = child.Finish(10s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The broker is away for three seconds between two refreshes of a long interval: the stream
// goes on with the restarted broker within seconds, not at the next refresh, so the debug
// messages of its first minute reach it.
TEST_F(ConsoleEndToEnd, TheStreamFollowsABrokerRestartedBetweenTwoRefreshes) {
    StartSimulator();
    // The port is kept so the restarted simulator listens where the console connects.
    const std::uint16_t port = simulator_->Port();
    // A ten-minute rate means the reconnection cannot be waiting for the next refresh.
    std::ofstream(settingsPath_) << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                                    "\"RefreshRate\"=\"600000\"\n";
    ChildProcess child;
    ASSERT_TRUE(child.Start(Arguments({"--follow", "--jsonl"}), Environment()));
    ASSERT_TRUE(WaitForNotificationConnection());
    PushDebugMessage(u"Unit", 42, 1, u"before the restart");
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return out.find("before the restart") != std::string::npos; },
        10s));

    // Stopping and sleeping 3 s leaves the console without a broker for a while.
    simulator_->Stop();
    std::this_thread::sleep_for(3s);
    BrokerOptions options = Options();
    options.port = port;
    StartSimulator(options);
    // The console has 30 s to log on again to the restarted broker.
    ASSERT_TRUE(simulator_->WaitFor(
        [](const SimulatorStatus& status) {
            for (const auto& session : status.sessions) {
                if (session.notificationConnections > 0) {
                    return true;
                }
            }
            return false;
        },
        30s))
        << "no new session with the restarted broker";
    PushDebugMessage(u"Unit", 42, 1, u"after the restart");
    EXPECT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return out.find("after the restart") != std::string::npos; },
        10s));
    child.Signal(SIGINT);
    ChildProcess::Result result = child.Finish(10s);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The complete lines of a stream, each parsed; a line that is no JSON object fails the test.
std::vector<JsonValue> JsonLines(const std::string& out) {
    std::vector<JsonValue> lines;
    std::size_t start = 0;
    // Only lines ending in \n count; a partial line at the end of output read so far waits for a
    // later call.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        auto parsed = JsonParser::Parse(std::string_view(out).substr(start, end - start));
        EXPECT_TRUE(parsed.has_value() && parsed->type == JsonValue::Type::Object)
            << out.substr(start, end - start);
        // A line that fails to parse still takes a place, so the count matches the lines in the
        // output.
        lines.push_back(parsed.value_or(JsonValue{}));
    }
    return lines;
}

// Lines whose type text equals type, in their order.
std::vector<JsonValue> LinesOfType(const std::vector<JsonValue>& lines, const std::string& type) {
    std::vector<JsonValue> found;
    for (const JsonValue& line : lines) {
        if (line.Text("type") == type) {
            found.push_back(line);
        }
    }
    return found;
}

// The first page line of the debug page written after the second debug line.
const JsonValue* DebugPageAfterMessages(const std::vector<JsonValue>& lines) {
    // With lines debug, page clients, debug, page debug, the fourth is returned; a debug page
    // before the second message is skipped.
    int messages = 0;
    for (const JsonValue& line : lines) {
        messages += line.Text("type") == "debug" ? 1 : 0;
        if (messages >= 2 && line.Text("page") == "debug") {
            return &line;
        }
    }
    return nullptr;
}

bool IsUtcTime(const std::string& text) {
    // Each d stands for one digit and every other character must match, so the text is exactly 20
    // characters long.
    static const std::string pattern = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                              : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// The output is read through a pipe while the console runs, so each line shows up only because
// it was flushed when written.
TEST_F(ConsoleEndToEnd, JsonLinesStreamEachMessageAndEveryPageAfterEachRefresh) {
    StartSimulator();
    {
        std::ofstream file(settingsPath_);
        file << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                "\"RefreshRate\"=\"5000\"\n";
    }
    ChildProcess child;
    // --snapshots adds page lines after each refresh to the debug lines of --follow --jsonl.
    ASSERT_TRUE(child.Start(Arguments({"--follow", "--jsonl", "--snapshots"}), Environment()));
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return LinesOfType(JsonLines(out), "page").size() >= 4; },
        10s));
    ASSERT_TRUE(WaitForNotificationConnection());
    // Level 7 lies beyond the named levels, and the text holds CR LF, a tab and ESC, all to be
    // kept as sent.
    PushDebugMessage(u"Unit \"7\"", 42, 7, u"line1\r\nline2\ttab \x1b[2J");
    PushDebugMessage(u"Unit \"7\"", 42, 0, u"second");
    // The next refresh comes after five seconds; its debug page shows both messages.
    ASSERT_TRUE(child.WaitForOutput(
        [&](const std::string& out) { return DebugPageAfterMessages(JsonLines(out)) != nullptr; },
        20s))
        << "no refresh after the messages";
    child.Signal(SIGINT);
    ChildProcess::Result result = child.Finish(10s);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The stream ends on a complete line, so JsonLines misses nothing.
    ASSERT_EQ(result.out.back(), '\n');

    const std::vector<JsonValue> lines = JsonLines(result.out);
    const std::vector<JsonValue> debug = LinesOfType(lines, "debug");
    ASSERT_EQ(debug.size(), 2u) << result.out;
    EXPECT_EQ(debug[0].Keys(), (std::vector<std::string>{"type", "time", "clientId", "clientName",
                                                         "level", "text"}));
    EXPECT_TRUE(IsUtcTime(debug[0].Text("time"))) << debug[0].Text("time");
    EXPECT_EQ(debug[0].Find("clientId")->number, 42);
    EXPECT_EQ(debug[0].Text("clientName"), "Unit \"7\"");
    // As sent: a level beyond the five named ones, line breaks and the escape character kept
    // (as \u escapes in the line itself).
    EXPECT_EQ(debug[0].Find("level")->number, 7);
    EXPECT_EQ(debug[0].Text("text"), "line1\r\nline2\ttab \x1b[2J");
    EXPECT_EQ(debug[1].Text("text"), "second");
    EXPECT_EQ(debug[1].Find("level")->number, 0);

    const std::vector<JsonValue> pages = LinesOfType(lines, "page");
    // Pages come in full cycles of four, in the order clients, debug, periodic, async.
    ASSERT_EQ(pages.size() % 4, 0u);
    ASSERT_EQ(pages.size() + debug.size(), lines.size()) << "a line of another type";
    const std::vector<std::string> names = {"clients", "debug", "periodic", "async"};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].Text("page"), names[i % 4]);
        EXPECT_TRUE(pages[i].Find("connected")->boolean);
        EXPECT_EQ(pages[i].Find("port")->number, simulator_->Port());
        EXPECT_TRUE(IsUtcTime(pages[i].Text("time")));
    }
    // The first cycle: every client with the monitor, no debug messages yet, and every periodic
    // process.
    EXPECT_EQ(pages[0].Find("rows")->items.size(), static_cast<std::size_t>(kClients + 1));
    EXPECT_EQ(pages[0].Find("rows")->items[0].Keys(), kClientHeadings);
    EXPECT_EQ(pages[2].Find("rows")->items.size(), static_cast<std::size_t>(kPeriodic));
    EXPECT_TRUE(pages[1].Find("rows")->items.empty());
    const JsonValue* laterDebug = DebugPageAfterMessages(lines);
    ASSERT_NE(laterDebug, nullptr);
    // The later debug page lists both pushed messages.
    ASSERT_EQ(laterDebug->Find("rows")->items.size(), 2u);
    EXPECT_EQ(laterDebug->Find("rows")->items[0].Keys(), kDebugHeadings);
}

// A burst far beyond the list's five rows, newest at the top: the stream still prints every
// message once, in the order sent, though most never stand in the list at a drain's end.
TEST_F(ConsoleEndToEnd, JsonLinesStreamABurstBeyondTheListWholeAndInOrder) {
    StartSimulator();
    {
        std::ofstream file(settingsPath_);
        file << "Farweave Settings 1\n\n[Software\\VRELS\\Rodivez Avidezo]\n"
                "\"MaxMessages\"=\"5\"\n\"AddAtEnd\"=\"0\"\n";
    }
    ChildProcess child;
    ASSERT_TRUE(child.Start(Arguments({"--follow", "--jsonl"}), Environment()));
    ASSERT_TRUE(WaitForNotificationConnection());
    // 400 messages is 80 times the list's size.
    constexpr int kBurst = 400;
    for (int i = 0; i < kBurst; ++i) {
        const std::string text = "m" + std::to_string(i);
        PushDebugMessage(u"burst", 1, 0, std::u16string(text.begin(), text.end()));
    }
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) {
            return LinesOfType(JsonLines(out), "debug").size() >= kBurst;
        },
        20s));
    child.Signal(SIGINT);
    ChildProcess::Result result = child.Finish(10s);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<JsonValue> debug = LinesOfType(JsonLines(result.out), "debug");
    ASSERT_EQ(debug.size(), static_cast<std::size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) {
        // Message i must be line i, m0 first, none missing or repeated.
        EXPECT_EQ(debug[static_cast<std::size_t>(i)].Text("text"), "m" + std::to_string(i));
    }
}

// `farweave-console --jsonl | head -1`: the reader goes away, the next line cannot be written,
// and the console ends as on Ctrl+C instead of dying of SIGPIPE.
TEST_F(ConsoleEndToEnd, JsonLinesEndCleanlyWhenTheReaderGoesAway) {
    StartSimulator();
    ChildProcess child;
    // --tab periodic without --snapshots, so the only lines are debug messages.
    ASSERT_TRUE(child.Start(Arguments({"--jsonl", "--tab", "periodic"}), Environment()));
    ASSERT_TRUE(WaitForNotificationConnection());
    PushDebugMessage(u"Unit", 0, 0, u"first");
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) { return out.find('\n') != std::string::npos; }, 10s));
    // Closing the read end makes the console's next write fail, as when a reader exits.
    child.CloseOutput();
    // This message is the write that finds the reader gone.
    PushDebugMessage(u"Unit", 0, 0, u"nobody reads this");
    ChildProcess::Result result = child.Finish(10s);
    // The console must end by itself within 10 s, not be killed at the deadline.
    EXPECT_FALSE(result.timedOut);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    // Without --snapshots only debug lines; the page of --tab plays no part.
    const std::vector<JsonValue> lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0].Text("text"), "first");
    // The settings are saved on this way out too.
    EXPECT_NE(ReadSettings().find("\"RefreshRate\""), std::string::npos) << "settings not saved";
}

// SIGINT and SIGTERM each run the live-view test, under the names Interrupt and Terminate.
INSTANTIATE_TEST_SUITE_P(Signals, ConsoleLiveView, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
}  // namespace farweave::test
