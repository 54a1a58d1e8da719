/*
 * Checks the console view host with the test's own thread acting as the UI thread. Work that a
 * worker hands to RunOnUi runs only when this thread pumps, while a call made on this thread runs
 * at once. After BeginShutdown, a waiting call and every later call return false without running
 * their work, and message boxes answer by the constructor's flag while printing caption and text
 * to the given stream. Exchange, refusal and session-state events go in through OnSessionEvent and
 * are read back through ExchangeUnderWay, TakeRefusedHere, Counts and ConnectionText.
 */
#include "console/ConsoleViewHost.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace farweave {
namespace {

using namespace std::chrono_literals;

// Pumps until done holds; a poll with a limit keeps a broken host from hanging the test.
template <typename Done>
bool PumpUntil(ConsoleViewHost& host, Done done) {
    // The loop is capped at 1000 rounds of at most 10 ms each, so a host that never signals fails
    // the test after about ten seconds instead of hanging it; the last done() call gives the
    // outcome.
    for (int i = 0; i < 1000 && !done(); ++i) {
        // Polling the wake descriptor lets the loop sleep until the host signals queued work; Pump
        // is called either way, so a missed wake-up costs only one 10 ms timeout.
        pollfd fd{host.WakeDescriptor(), POLLIN, 0};
        ::poll(&fd, 1, 10);
        host.Pump();
    }
    return done();
}

TEST(ConsoleViewHost, RunsWorkOfAWorkerOnTheUiThreadAndWaitsForIt) {
    ConsoleViewHost host(false, nullptr);
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool result = false;
    // The worker writes result and the test reads it only after join, which orders the two;
    // returned is atomic because the pump loop reads it while the worker may still be writing.
    std::thread worker([&] {
        result = host.RunOnUi([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // The worker stays blocked inside RunOnUi until this thread pumps its work, so returned only
    // becomes true through PumpUntil.
    EXPECT_TRUE(PumpUntil(host, [&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    // Comparing with the id taken before the worker started shows the work ran on the pumping
    // thread, not on the worker.
    EXPECT_EQ(ranOn, uiThread);
}

TEST(ConsoleViewHost, RunsWorkAtOnceWhenCalledOnTheUiThread) {
    ConsoleViewHost host(false, nullptr);
    int runs = 0;
    // The work has run without any Pump call, so a call made on the UI thread does not wait for
    // the queue.
    EXPECT_TRUE(host.RunOnUi([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(ConsoleViewHost, ShutdownReleasesAWaitingWorkerWithoutRunningItsWork) {
    ConsoleViewHost host(false, nullptr);
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    // result starts at -1 so that "no answer yet" differs from the 0 that a refused call writes.
    std::thread worker([&] { result = host.RunOnUi([&] { ran = true; }) ? 1 : 0; });
    // The worker has queued its work once the wake descriptor is readable.
    pollfd fd{host.WakeDescriptor(), POLLIN, 0};
    // A readable descriptor within 5000 ms means the work is queued, so the shutdown below meets a
    // caller that is still waiting.
    ASSERT_EQ(::poll(&fd, 1, 5000), 1);
    // BeginShutdown alone must release the blocked worker; the join below would hang if it needed
    // a Pump.
    host.BeginShutdown();
    worker.join();
    EXPECT_EQ(result, 0);
    // Pumping after the shutdown must not run the work that was dropped.
    host.Pump();
    EXPECT_FALSE(ran);
    // Later calls are refused at once.
    std::thread late([&] { result = host.RunOnUi([&] { ran = true; }) ? 1 : 0; });
    late.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
}

TEST(ConsoleViewHost, AnswersBoxesByItsFlagAndPrintsThem) {
    // Both hosts print to one temporary stream, which is read back at the end.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    // The host built with false answers a yes/no box No, and the one built with true answers Yes.
    ConsoleViewHost no(false, sink);
    ConsoleViewHost yes(true, sink);
    EXPECT_EQ(
        no.ShowMessageBox(u"Continue?", u"Warning", BoxIcon::Warning, BoxButtons::YesNo, true),
        BoxAnswer::No);
    EXPECT_EQ(
        yes.ShowMessageBox(u"Continue?", u"Warning", BoxIcon::Warning, BoxButtons::YesNo, true),
        BoxAnswer::Yes);
    // A box that has only Ok is answered Ok even by the false host.
    EXPECT_EQ(no.ShowMessageBox(u"The server denied to log you on\n", u"Connection error",
                                BoxIcon::Stop, BoxButtons::Ok, true),
              BoxAnswer::Ok);
    // A box's caption says nothing of the session: the refused logon is told as a state.
    EXPECT_EQ(no.Counts().state, SessionState::Connecting);
    // After BeginShutdown even the true host answers No.
    yes.BeginShutdown();
    EXPECT_EQ(
        yes.ShowMessageBox(u"Continue?", u"Warning", BoxIcon::Warning, BoxButtons::YesNo, true),
        BoxAnswer::No);

    // Both hosts wrote at the stream's end, so it is rewound before reading.
    std::rewind(sink);
    char buffer[512] = {};
    // At most 511 bytes are read, which keeps the zeroed buffer terminated; only the got bytes go
    // into text.
    std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, sink);
    std::string text(buffer, got);
    // The printed form is caption, colon, text, then a line with "-> " and the answer.
    EXPECT_NE(text.find("Warning: Continue?\n-> No"), std::string::npos) << text;
    EXPECT_NE(text.find("Connection error: The server denied to log you on\n"), std::string::npos)
        << text;
    std::fclose(sink);
}

// Whether an exchange is under way depends only on ExchangeStarted and ExchangeEnded events, and
// each start must be matched by its own end before it turns false.
TEST(ConsoleViewHost, AnExchangeIsUnderWayFromItsStartToItsEndWhateverTheTexts) {
    ConsoleViewHost host(false, nullptr);
    EXPECT_FALSE(host.ExchangeUnderWay());
    host.OnSessionEvent(ExchangeStarted{ExchangeKind::Refresh});
    host.SetStatusText(u"Refreshing client list ...");
    EXPECT_TRUE(host.ExchangeUnderWay());
    // A text that reads like the idle text ends nothing.
    host.SetStatusText(u"Client and periodic lists are refreshed every 60 seconds");
    EXPECT_TRUE(host.ExchangeUnderWay());
    // Another exchange begun before this one's end was told still holds the connection.
    host.OnSessionEvent(ExchangeStarted{ExchangeKind::Command});
    host.OnSessionEvent(ExchangeEnded{ExchangeKind::Refresh});
    EXPECT_TRUE(host.ExchangeUnderWay());
    host.OnSessionEvent(ExchangeEnded{ExchangeKind::Command});
    EXPECT_FALSE(host.ExchangeUnderWay());
    // Counts tallies every ended exchange, and the refresh ones separately: 2 ends in all, 1 of
    // them a refresh.
    const ConsoleViewHost::Tally counts = host.Counts();
    EXPECT_EQ(counts.exchangesEnded, 2u);
    EXPECT_EQ(counts.refreshExchangesEnded, 1u);
}

TEST(ConsoleViewHost, KeepsTheCommandsRefusedOnItsOwnThreadAndTheState) {
    ConsoleViewHost host(false, nullptr);
    // A busy text is only shown; the refusal is the event.
    host.SetStatusText(u"Cannot refresh periodic process list while retrieving list from server!");
    // A status text alone records no refusal.
    EXPECT_TRUE(host.TakeRefusedHere().empty());
    host.OnSessionEvent(CommandRefused{kCmdStopProcess});
    // The refresh thread's refused cycle is not the console's command.
    std::thread worker([&] { host.OnSessionEvent(CommandRefused{kCmdRefreshNow}); });
    worker.join();
    host.OnSessionEvent(CommandRefused{kCmdRefreshProcessList});
    EXPECT_EQ(host.TakeRefusedHere(),
              (std::vector<CommandId>{kCmdStopProcess, kCmdRefreshProcessList}));
    // TakeRefusedHere hands over what it holds and empties it, so a second call returns nothing.
    EXPECT_TRUE(host.TakeRefusedHere().empty());

    SessionStateChanged lost;
    lost.state = SessionState::NoConnection;
    lost.server = WideString(u"broker.example");
    lost.port = 7300;
    lost.reason = TcpClient::Failure::Refused;
    // A NoConnection change with server, port and reason gives the text "server:port has not been
    // reached yet: " followed by the reason.
    host.OnSessionEvent(lost);
    EXPECT_EQ(host.Counts().state, SessionState::NoConnection);
    EXPECT_EQ(host.ConnectionText(),
              "broker.example:7300 has not been reached yet: the connection was refused.");
    SessionStateChanged refused;
    refused.state = SessionState::LogonRefused;
    host.OnSessionEvent(refused);
    EXPECT_EQ(host.Counts().state, SessionState::LogonRefused);
    // A LogonRefused change without a server leaves the connection text empty.
    EXPECT_EQ(host.ConnectionText(), "");
    // The test expects Pump to report true on this host, which was never shut down.
    EXPECT_TRUE(host.Pump());
}

}  // namespace
}  // namespace farweave
