// What the window system shows as a window's title, read back from a real X server: the Qt
// platform plugin may add to the title a widget holds, which the offscreen tests cannot see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "ui/CAboutDlg.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorApp.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

// The UTF-8 _NET_WM_NAME of a window, read on a connection of our own.
std::string WindowManagerName(xcb_connection_t* connection, xcb_window_t window) {
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    xcb_atom_t netName = atom("_NET_WM_NAME");
    xcb_atom_t utf8 = atom("UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, netName, utf8, 0, 4096), nullptr);
    std::string text;
    if (reply != nullptr) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return text;
}

class WindowSystemTitle : public ::testing::Test {
  protected:
    void SetUp() override {
        connection_ = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection_), 0);
    }
    void TearDown() override { xcb_disconnect(connection_); }

    // Waits until the window system holds the widget's title, then returns what it holds.
    std::string ShownTitle(QWidget& widget) {
        std::string expected = widget.windowTitle().toStdString();
        std::string shown;
        PumpUntil(
            [&] {
                shown = WindowManagerName(connection_, static_cast<xcb_window_t>(widget.winId()));
                return shown == expected;
            },
            2000ms);
        return shown;
    }

    xcb_connection_t* connection_ = nullptr;
};

TEST_F(WindowSystemTitle, TheMainWindowAndTheAboutBoxCarryExactlyTheirOwnTitles) {
    CMonitorSession::Options options;
    options.backend = std::make_unique<MemorySettingsBackend>();
    options.engine.commandLineServer = WideString(u"127.0.0.1");
    options.engine.commandLinePort = 1;
    options.boxResponder = [](const BoxRequest& request) {
        return QtViewHost::DefaultAnswer(request.buttons);
    };
    options.quit = [] {};
    CMonitorSession session(std::move(options));
    CMainFrame frame(session);
    frame.Start();
    frame.show();
    ASSERT_TRUE(PumpUntil([&] { return !frame.windowTitle().isEmpty(); }));
    EXPECT_EQ(ShownTitle(frame), frame.windowTitle().toStdString());

    CAboutDlg about(&frame);
    about.show();
    EXPECT_EQ(ShownTitle(about), about.windowTitle().toStdString());
    about.hide();
    frame.Shutdown();
}

// A private X server on a display number it picks itself; gone with the process.
class PrivateXServer {
  public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number ends with a line break, which may come in a write of its own: the server
        // dies when the pipe is closed before it.
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty() || c != '\n') {
            return false;
        }
        display_ = ":" + number;
        return true;
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace
}  // namespace farweave

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    farweave::PrivateXServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "No X server could be started (Xvfb missing?)\n");
        return 77;
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    farweave::CMonitorApp::SetUpApplication();
    return RUN_ALL_TESTS();
}
