#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace farweave {

class CMainFrame;

// A control socket for test harnesses that run the window for hours with nobody at it: one
// command a line on a Unix stream socket, answered from the window's own event loop, so that
// how soon "ping" is answered is how soon the window would answer a user.
//   ping                   pong
//   action NAME            the window's action of that object name, as its menu item runs it:
//                          ok, disabled or unknown
//   server HOST:PORT       Change server, as the dialog's OK would: ok, or usage
//   filter TAB TEXT        the filter box of tab 0-3 set to TEXT (may be empty): ok or unknown
//   state                  logged-on or not-logged-on
// Only made when the environment asks for it (see CMonitorApp); the socket is the user's alone.
class CWindowControl : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kEnvironmentVariable = "FARWEAVE_WINDOW_CONTROL";

    CWindowControl(CMainFrame& frame, const QString& path, QObject* parent = nullptr);
    ~CWindowControl() override;
    CWindowControl(const CWindowControl&) = delete;
    CWindowControl& operator=(const CWindowControl&) = delete;

    bool IsListening() const { return listenFd_ >= 0; }
    // The answer to one command line, without its line feed.
    std::string Execute(const std::string& line);

  private:
    struct Peer {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::string pending;
    };

    void Accept();
    void Read(int fd);
    void Drop(int fd);

    CMainFrame& frame_;
    std::string path_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    std::map<int, Peer> peers_;
};

}  // namespace farweave
