// The farweave-exporter program end to end: command line, stored server, signals, exit status.
#include <gtest/gtest.h>

#include <cstdio>

#include "ExporterTestSupport.h"
#include "broker/BrokerSimulator.h"

namespace farweave::test {

namespace {

// Each test gets a broker simulator on a free port, with a manual clock and no debug traffic, and
// target_ names it in host:port form for --server.
class ExporterProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BrokerOptions options;
        // Port 0 lets the system pick a free port; broker_->Port() reads back the one chosen.
        options.port = 0;
        options.manualClock = true;
        options.world.debugRate = 0;
        broker_ = std::make_unique<BrokerSimulator>(options);
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        target_ = "127.0.0.1:" + std::to_string(broker_->Port());
    }

    // Starts the program and reads the port from its first line.
    int Start(std::vector<std::string> arguments) {
        // The program path goes first, so the list becomes the child's argv as typed.
        arguments.insert(arguments.begin(), FARWEAVE_EXPORTER_PROGRAM);
        if (!program_.Start(arguments, {})) {
            // 0 tells the caller the start failed; each test asserts the returned port is above 0.
            return 0;
        }
        std::string out;
        // Waits up to 10 s until the text handed to the predicate holds a whole first line; out
        // keeps the latest text seen, so after a timeout the search below still runs on what
        // arrived.
        program_.WaitForOutput(
            [&](const std::string& text) {
                out = text;
                return text.find('\n') != std::string::npos;
            },
            10s);
        const std::size_t at = out.find("serving http://127.0.0.1:");
        // 25 is the length of the searched prefix, so atoi starts at the first port digit and
        // stops at the first non-digit; without the prefix the result is 0.
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 25);
    }

    std::unique_ptr<BrokerSimulator> broker_;
    std::string target_;
    ChildProcess program_;
};

TEST_F(ExporterProgramTest, ServesTheGivenBrokerAndEndsCleanlyOnSigterm) {
    const int port =
        Start({"--server", target_, "--listen", "127.0.0.1:0", "--refresh-interval", "1"});
    ASSERT_GT(port, 0);
    EXPECT_TRUE(Eventually(
        [&] { return SampleValue(HttpGet(port, "/metrics").body, "farweave_up") == 1.0; }, 10s));
    // Timing starts just before the signal; the program must then exit with status 0 within 5 s.
    const auto stopping = Clock::now();
    program_.Signal(SIGTERM);
    const ChildProcess::Result result = program_.Finish(15s);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_LT(Clock::now() - stopping, 5s);
    // The broker saw its monitor leave.
    EXPECT_TRUE(broker_->WaitFor(
        [](const SimulatorStatus& status) { return status.openConnections == 0; }, 5s));
}

TEST_F(ExporterProgramTest, WithoutServerTheStoredOneIsTheDefaultAndTheOnlyProbeAllowed) {
    // mkstemp replaces the six X's and creates the file. The descriptor is closed because the file
    // is then written by name through ofstream.
    char name[] = "/tmp/farweave-settings-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    char port[16];
    // The dword value takes eight lowercase hex digits, so port 7300, for example, is written as
    // 00001c84.
    std::snprintf(port, sizeof port, "%08x", broker_->Port());
    std::ofstream(name) << "Farweave Settings 1\n\n[Software\\VRELS]\n"
                           "\"ServerAddress\"=\"127.0.0.1\"\n\"WinSockPort\"=dword:"
                        << port << "\n";
    // With no --server, the broker address can only come from this settings file. The file is
    // removed once Start has returned after the first output line.
    const int listen = Start({"--settings", name, "--listen", "127.0.0.1:0"});
    ::unlink(name);
    ASSERT_GT(listen, 0);
    EXPECT_TRUE(Eventually(
        [&] { return SampleValue(HttpGet(listen, "/metrics").body, "farweave_up") == 1.0; }, 10s));
    EXPECT_EQ(HttpGet(listen, "/probe?target=" + target_).status, 200);
    // Any other target, even one on loopback, is refused with 403 because no --allow-target was
    // given.
    EXPECT_EQ(HttpGet(listen, "/probe?target=127.0.0.1:7250").status, 403);
    // SIGINT must end the program with status 0, like SIGTERM in the first test.
    program_.Signal(SIGINT);
    EXPECT_EQ(program_.Finish(15s).exitCode, 0);
}

TEST_F(ExporterProgramTest, SigtermEndsItAtOnceWhileItsBrokerAcceptsAndNeverAnswers) {
    // The kernel takes the connection and the greeting; nobody ever reads or answers them.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bound to a loopback port chosen by the system and put in listening state, so connections
    // complete in the backlog while nothing ever accepts them.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    // getsockname above filled in the port picked at bind, and that port becomes the broker
    // target.
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const int port = Start({"--server", target, "--listen", "127.0.0.1:0"});
    ASSERT_GT(port, 0);
    // A scrape waiting for that logon (its reply time limit is 30 s) when the signal comes.
    HttpReply scrape;
    // The scrape runs on its own thread with a 20 s limit; the 300 ms pause lets it reach the
    // exporter before the signal is sent.
    std::thread scraper([&] { scrape = HttpGet(port, "/metrics", {}, 20s); });
    std::this_thread::sleep_for(300ms);
    const auto stopping = Clock::now();
    program_.Signal(SIGTERM);
    // 40 s only bounds the wait; the check below requires less than 1 s.
    const ChildProcess::Result result = program_.Finish(40s);
    const auto took = Clock::now() - stopping;
    scraper.join();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Within a second, as a service manager's stop expects: nothing waits for the broker, nor
    // for the HTTP side's own polling.
    EXPECT_LT(took, 1s);
    // The pending scrape must also end, whether answered or closed, long before its own 20 s
    // limit.
    EXPECT_LT(scrape.elapsed, 5s);
    ::close(silent);
}

// Each listen address gets a fresh child that must exit with status 1 by itself, with no signal
// sent.
TEST_F(ExporterProgramTest, AnAddressItCannotListenOnEndsWithStatusOne) {
    // A port already taken, and a name with no IPv4 address.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    // The .invalid name is reserved and never resolves, so it has no IPv4 address to listen on.
    const std::vector<std::string> listens = {
        "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "no-such-host.invalid:0"};
    for (const std::string& listen : listens) {
        ChildProcess program;
        ASSERT_TRUE(program.Start(
            {FARWEAVE_EXPORTER_PROGRAM, "--server", target_, "--listen", listen}, {}));
        const ChildProcess::Result result = program.Finish(15s);
        EXPECT_EQ(result.exitCode, 1) << listen;
        // The error text on standard error must begin with the program name followed by cannot.
        EXPECT_NE(result.err.find("farweave-exporter: cannot"), std::string::npos) << result.err;
    }
    ::close(taken);
}

}  // namespace

}  // namespace farweave::test
