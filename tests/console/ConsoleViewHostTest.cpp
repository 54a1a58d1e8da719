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
    for (int i = 0; i < 1000 && !done(); ++i) {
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
    std::thread worker([&] {
        result = host.RunOnUi([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    EXPECT_TRUE(PumpUntil(host, [&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, uiThread);
}

TEST(ConsoleViewHost, RunsWorkAtOnceWhenCalledOnTheUiThread) {
    ConsoleViewHost host(false, nullptr);
    int runs = 0;
    EXPECT_TRUE(host.RunOnUi([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(ConsoleViewHost, ShutdownReleasesAWaitingWorkerWithoutRunningItsWork) {
    ConsoleViewHost host(false, nullptr);
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::thread worker([&] { result = host.RunOnUi([&] { ran = true; }) ? 1 : 0; });
    // The worker has queued its work once the wake descriptor is readable.
    pollfd fd{host.WakeDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 5000), 1);
    host.BeginShutdown();
    worker.join();
    EXPECT_EQ(result, 0);
    host.Pump();
    EXPECT_FALSE(ran);
    // Later calls are refused at once.
    std::thread late([&] { result = host.RunOnUi([&] { ran = true; }) ? 1 : 0; });
    late.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
}

TEST(ConsoleViewHost, AnswersBoxesByItsFlagAndCountsConnectionErrors) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    ConsoleViewHost no(false, sink);
    ConsoleViewHost yes(true, sink);
    EXPECT_EQ(
        no.ShowMessageBox(u"Continue?", u"Warning", BoxIcon::Warning, BoxButtons::YesNo, true),
        BoxAnswer::No);
    EXPECT_EQ(
        yes.ShowMessageBox(u"Continue?", u"Warning", BoxIcon::Warning, BoxButtons::YesNo, true),
        BoxAnswer::Yes);
    EXPECT_EQ(no.ShowMessageBox(u"The server denied to log you on\n", u"Connection error",
                                BoxIcon::Stop, BoxButtons::Ok, true),
              BoxAnswer::Ok);
    EXPECT_EQ(no.ConnectionErrors(), 1u);
    EXPECT_EQ(yes.ConnectionErrors(), 0u);
    yes.BeginShutdown();
    EXPECT_EQ(
        yes.ShowMessageBox(u"Continue?", u"Warning", BoxIcon::Warning, BoxButtons::YesNo, true),
        BoxAnswer::No);

    std::rewind(sink);
    char buffer[512] = {};
    std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, sink);
    std::string text(buffer, got);
    EXPECT_NE(text.find("Warning: Continue?\n-> No"), std::string::npos) << text;
    EXPECT_NE(text.find("Connection error: The server denied to log you on\n"), std::string::npos)
        << text;
    std::fclose(sink);
}

TEST(ConsoleViewHost, AnExchangeIsUnderWayFromItsProgressTextToTheIdleText) {
    ConsoleViewHost host(false, nullptr);
    host.SetIdleText([] { return WideString(u"idle"); });
    host.SetStatusText(u"Refreshing client list ...");
    EXPECT_TRUE(host.ExchangeUnderWay());
    host.SetStatusText(u"Cannot refresh client list while retrieving list from server!");
    EXPECT_TRUE(host.ExchangeUnderWay());
    host.SetStatusText(u"idle");
    EXPECT_FALSE(host.ExchangeUnderWay());
    // A claimant refused just before the idle text shows its busy text last.
    host.SetStatusText(u"Cannot refresh client list while retrieving list from server!");
    EXPECT_FALSE(host.ExchangeUnderWay());
}

TEST(ConsoleViewHost, CountsExchangesThatEndAndGuardRefusals) {
    ConsoleViewHost host(false, nullptr);
    host.SetIdleText([] { return WideString(u"idle"); });
    host.StartStatusLog();
    host.SetStatusText(u"Refreshing client list ...");
    host.SetStatusText(u"idle");
    host.SetStatusText(u"Cannot refresh periodic process list while retrieving list from server!");
    std::vector<WideString> log = host.TakeStatusLog();
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(host.ExchangesEnded(), 1u);
    EXPECT_EQ(host.BusyRefusals(), 1u);
    EXPECT_TRUE(host.IsBusyText(log.back()));
    EXPECT_EQ(host.Status(), log.back());
    // Texts set from another thread are not the UI thread's own.
    host.StartStatusLog();
    std::thread worker([&] { host.SetStatusText(u"idle"); });
    worker.join();
    EXPECT_TRUE(host.TakeStatusLog().empty());
    EXPECT_EQ(host.ExchangesEnded(), 2u);
}

}  // namespace
}  // namespace farweave
