/*
 * Tests the socket through which the main window is driven by text lines. Each test builds a
 * session with in-memory settings and message boxes that answer Ok, a main frame, and a
 * CWindowControl listening at a socket path in a fresh temporary folder. Ask connects once, sends
 * a line, then pumps the event loop while polling without blocking until a line of answer arrives.
 * One test checks the socket's permissions and a table of commands with their answers. The other
 * checks that the socket file disappears with the control.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "ui/CFilterBar.h"
#include "ui/CMainFrame.h"
#include "ui/CWindowControl.h"

namespace farweave {
namespace {

class WindowControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CMonitorSession::Options options;
        options.backend = std::make_unique<MemorySettingsBackend>();
        options.boxResponder = [](const BoxRequest&) { return BoxAnswer::Ok; };
        options.quit = [] {};
        session_ = std::make_unique<CMonitorSession>(std::move(options));
        frame_ = std::make_unique<CMainFrame>(*session_);
        char pattern[] = "/tmp/fw-control-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern then holds the folder's name.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        path_ = directory_ + "/window";
        control_ = std::make_unique<CWindowControl>(*frame_, QString::fromStdString(path_));
        ASSERT_TRUE(control_->IsListening());
    }

    void TearDown() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // The control is destroyed before the frame it was built on. rmdir only succeeds once the
        // folder is empty, with the socket file gone.
        control_.reset();
        frame_.reset();
        ::rmdir(directory_.c_str());
    }

    // Sends one line and pumps the window's event loop until the answer's line has come.
    std::string Ask(const std::string& line) {
        // The connection is opened on the first call and reused for every later line in the same
        // test.
        if (fd_ < 0) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path is copied with its terminating null into sun_path.
            std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                return "(no connection)";
            }
        }
        const std::string sent = line + "\n";
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
        if (::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(sent.size())) {
            return "(not sent)";
        }
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answer.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            // The control answers from the event loop on this same thread, so the loop is pumped
            // between reads. MSG_DONTWAIT keeps recv from blocking it. After 10 s, whatever has
            // arrived is returned, which may be empty.
            PumpFor(std::chrono::milliseconds(5));
            char buffer[256];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return answer;
    }

    std::unique_ptr<CMonitorSession> session_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<CWindowControl> control_;
    std::string directory_;
    std::string path_;
    int fd_ = -1;
};

TEST_F(WindowControlTest, AnswersFromTheEventLoopAndRunsActionsByName) {
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // Group and other permission bits (0077) must all be clear.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is the user's alone";

    bool triggered = false;
    auto* activity = frame_->findChild<QAction*>(QStringLiteral("ShowActivity"));
    ASSERT_NE(activity, nullptr);
    QObject::connect(activity, &QAction::triggered, [&] { triggered = true; });
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"ping", "pong\n"},
        {"action NoSuchThing", "unknown\n"},
        {"action", "unknown\n"},
        // Not connected: the process commands stay disabled and are not run.
        {"action StopAllProcesses", "disabled\n"},
        {"action ShowActivity", "ok\n"},
        {"filter 1 error", "ok\n"},
        {"filter 9 error", "unknown\n"},
        {"server nowhere", "usage: server HOST:PORT\n"},
        {"server host:70000", "usage: server HOST:PORT\n"},
        {"state", "not-logged-on\n"},
        {"dance", "unknown command\n"},
    };
    // All lines go over one connection, in order. The ShowActivity action sets triggered, and
    // "filter 1 error" fills FilterBar1's text box, which are checked after the loop.
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(c.line), c.answer) << c.line;
    }
    EXPECT_TRUE(triggered);
    auto* bar = frame_->findChild<CFilterBar*>(QStringLiteral("FilterBar1"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChild<QLineEdit*>(QStringLiteral("FilterText"))->text(), Q("error"));
}

TEST_F(WindowControlTest, TheSocketGoesWithTheControl) {
    EXPECT_EQ(Ask("ping"), "pong\n");
    control_.reset();
    // access fails once the socket file has been removed.
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace farweave
