/*
 * Serves the control socket's line protocol on the UI thread. The constructor binds and listens on
 * a private Unix socket; Accept takes peers without blocking, Read buffers each peer's bytes and
 * answers every complete line through Execute, and Drop closes a peer. Any failure in setup leaves
 * the object not listening and reports nothing.
 */
#include "ui/CWindowControl.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "ui/CFilterBar.h"
#include "ui/CMainFrame.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// A harness sends short lines; anything longer is no command of ours.
constexpr std::size_t kMaxLine = 4096;
// Both the listen backlog and the limit of peers at once; connections beyond it are accepted and
// closed straight away.
constexpr int kMaxPeers = 8;

}  // namespace

CWindowControl::CWindowControl(CMainFrame& frame, const QString& path, QObject* parent)
    : QObject(parent), frame_(frame), path_(path.toStdString()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path of its full size or longer is
    // refused, as is an empty one.
    if (path_.empty() || path_.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // Non-blocking so Accept can drain the queue until accept fails; close-on-exec keeps the
    // socket out of child processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    ::unlink(path_.c_str());
    // Nobody but the user may drive the window: the socket is made private before it listens.
    const mode_t before = ::umask(0077);
    // bind fails on a path that exists, hence the unlink before it; the umask is put back at once
    // so later files of the process are unaffected.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(before);
    if (!bound || ::listen(fd, kMaxPeers) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    listenNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
}

CWindowControl::~CWindowControl() {
    for (auto& [fd, peer] : peers_) {
        // The notifier goes before its descriptor is closed, so no notifier is left on a closed
        // descriptor.
        peer.notifier.reset();
        ::close(fd);
    }
    peers_.clear();
    if (listenFd_ >= 0) {
        listenNotifier_.reset();
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
}

void CWindowControl::Accept() {
    for (;;) {
        // One activation can stand for several waiting connections, so this loops until accept4
        // fails, normally with EAGAIN.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (peers_.size() >= static_cast<std::size_t>(kMaxPeers)) {
            ::close(fd);
            continue;
        }
        Peer& peer = peers_[fd];
        peer.fd = fd;
        peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // Read looks the descriptor up again, so an activation for a peer already dropped does
        // nothing.
        connect(peer.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
    }
}

void CWindowControl::Read(int fd) {
    auto found = peers_.find(fd);
    if (found == peers_.end()) {
        return;
    }
    char buffer[1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close; any error but EAGAIN or EINTR also ends the peer, while those two
    // wait for the next activation.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop(fd);
        return;
    }
    if (got < 0) {
        return;
    }
    std::string& pending = found->second.pending;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::string replies;
    // Lines are answered in order: "ping\nsta" answers pong and keeps "sta" for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        replies += Execute(pending.substr(0, end)) + "\n";
        pending.erase(0, end + 1);
    }
    // Checked after complete lines are taken, so only an unfinished line over kMaxLine bytes drops
    // the peer, together with its unsent replies.
    if (pending.size() > kMaxLine) {
        Drop(fd);
        return;
    }
    // Short answers to a peer that reads them; one that does not read is dropped.
    for (std::size_t sent = 0; sent < replies.size();) {
        const ssize_t n =
            ::send(fd, replies.data() + sent, replies.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Sending never waits: a full socket buffer fails the send and drops the peer like any
        // error.
        if (n <= 0) {
            Drop(fd);
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void CWindowControl::Drop(int fd) {
    auto found = peers_.find(fd);
    if (found == peers_.end()) {
        return;
    }
    found->second.notifier.reset();
    ::close(fd);
    peers_.erase(found);
}

std::string CWindowControl::Execute(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "ping") {
        return "pong";
    }
    if (command == "action") {
        std::string name;
        in >> name;
        auto* action = frame_.findChild<QAction*>(QString::fromStdString(name));
        if (name.empty() || action == nullptr) {
            return "unknown";
        }
        // The commands' enabled states are brought up to date first, so the check below sees the
        // window as it is now.
        frame_.UpdateCommandUi();
        if (!action->isEnabled()) {
            return "disabled";
        }
        action->trigger();
        return "ok";
    }
    if (command == "server") {
        std::string text;
        in >> text;
        // Split at the last colon; stoi reads leading digits, so "h:80x" gives 80, while "h:" or
        // "h:x" throws and becomes -1.
        const std::size_t colon = text.rfind(':');
        int port = 0;
        try {
            port = colon == std::string::npos ? -1 : std::stoi(text.substr(colon + 1));
        } catch (const std::exception&) {
            port = -1;
        }
        if (colon == 0 || port < 1 || port > 65535) {
            return "usage: server HOST:PORT";
        }
        MonitorEngine& engine = frame_.Engine();
        const WideString server = WideString::FromUtf8(text.substr(0, colon));
        // Only queued for when the engine is free, under a waiting text naming host and port, so
        // "ok" means accepted, not done.
        engine.RunWhenFree(
            FormatText(LoadProductString(StringId::WaitingToChangeServer), server, port),
            [&engine, server, port] { engine.ChangeServer(server, port); });
        return "ok";
    }
    if (command == "filter") {
        int tab = -1;
        in >> tab;
        std::string text;
        // std::ws drops the blanks after the tab; the rest of the line, inner spaces included, is
        // the text, and nothing left sets an empty filter.
        std::getline(in >> std::ws, text);
        auto* bar = frame_.findChild<CFilterBar*>(QStringLiteral("FilterBar%1").arg(tab));
        auto* field =
            bar != nullptr ? bar->findChild<QLineEdit*>(QStringLiteral("FilterText")) : nullptr;
        if (field == nullptr) {
            return "unknown";
        }
        field->setText(QString::fromStdString(text));
        return "ok";
    }
    if (command == "state") {
        MonitorEngine& engine = frame_.Engine();
        // Logged on needs both a connection and a nonzero client id.
        return engine.IsConnected() && engine.ClientId() != 0 ? "logged-on" : "not-logged-on";
    }
    return "unknown command";
}

}  // namespace farweave
