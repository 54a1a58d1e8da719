/*
 * Terminates TLS in front of a local HTTP server. An acceptor thread takes a connection only while
 * a worker is idle. Each worker in a fixed pool peeks at the first byte, answers plain HTTP with a
 * fixed 400, and otherwise completes the handshake and connects to the upstream port on loopback.
 * It then relays bytes both ways until a side ends, fails or idles out. mutex_ guards the waiting
 * queue, the idle count, the active descriptors and stopping_; relaysMutex_ guards the local ports
 * of live upstream connections, which Relays answers for.
 */
#include "exporter/TlsFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "exporter/WebConfigSource.h"

namespace farweave {

namespace {

constexpr int kBacklog = 128;
constexpr std::size_t kRelayBuffer = 16384;
// A blocking read or write that makes no progress for this long ends the connection.
constexpr int kStallSeconds = 30;

constexpr char kPlainAnswer[] =
    "HTTP/1.0 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n"
    "This port speaks HTTPS: the client sent plain HTTP.\n";

using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

// Clamped to zero, so poll returns at once once the deadline has passed.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// After EINTR, polls again with the time still left; a timeout or any other error gives false.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd ready{fd, events, 0};
        const int got = ::poll(&ready, 1, RemainingMs(deadline));
        if (got > 0) {
            return true;
        }
        if (got == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The handshake runs non-blocking under a deadline; the relay after it runs blocking under stall
// limits.
void SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// A blocking recv or send then fails after 30 s without progress instead of holding a worker
// indefinitely.
void SetStallLimit(int fd) {
    timeval limit{kStallSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of a signal.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// SSL_write_ex may write less than asked, so it is called until everything is written or a call
// fails.
bool SslWriteAll(SSL* ssl, const char* data, std::size_t size) {
    while (size > 0) {
        std::size_t written = 0;
        if (SSL_write_ex(ssl, data, size, &written) != 1) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

TlsFront::TlsFront(WebConfigSource& source, Settings settings)
    : source_(source), settings_(std::move(settings)) {}

TlsFront::~TlsFront() {
    Stop();
}

// Each error returns before any thread starts, leaving the descriptors for Stop to close. Port 0
// binds an ephemeral port, which is read back into port_. One worker per allowed connection caps
// concurrent clients at maxConnections.
bool TlsFront::Start(std::string& error) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(settings_.listenPort));
    if (::inet_pton(AF_INET, settings_.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "cannot listen on " + settings_.listenAddress + ": not an IPv4 address";
        return false;
    }
    const std::string where = settings_.listenAddress + ":" + std::to_string(settings_.listenPort);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, kBacklog) != 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < settings_.maxConnections; ++i) {
        workers_.emplace_back(&TlsFront::WorkerMain, this);
    }
    acceptor_ = std::thread(&TlsFront::AcceptMain, this);
    return true;
}

// The order matters. stopping_ and the shutdowns free workers blocked in a relay, the notify wakes
// threads waiting on changed_, and the pipe byte wakes an acceptor blocked in poll. Only after
// every thread is joined are queued, unserved clients and the listening socket closed.
void TlsFront::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (int fd : active_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    if (wakeFds_[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFds_[1], &wake, 1);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    for (int fd : waiting_) {
        ::close(fd);
    }
    waiting_.clear();
    for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void TlsFront::AcceptMain() {
    for (;;) {
        {
            // Accepts only for an idle worker: the rest wait in the kernel's backlog.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock,
                          [&] { return stopping_ || idle_ > static_cast<int>(waiting_.size()); });
            if (stopping_) {
                return;
            }
        }
        pollfd ready[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // A byte on the wake pipe means Stop.
        if (ready[1].revents != 0) {
            return;
        }
        if ((ready[0].revents & POLLIN) == 0) {
            continue;
        }
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: let a connection end before trying again.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        const int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(client);
        }
        // Wakes an idle worker for this client; the acceptor's own wait then checks whether
        // another worker is still free.
        changed_.notify_all();
    }
}

// Raising idle_ and notifying lets the acceptor accept again. A served client sits in active_ so
// Stop can shut it down mid-relay, and the worker closes it only after Serve returns.
void TlsFront::WorkerMain() {
    for (;;) {
        int client = -1;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            --idle_;
            if (stopping_) {
                return;
            }
            client = waiting_.front();
            waiting_.pop_front();
            active_.insert(client);
        }
        Serve(client);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            active_.erase(client);
        }
        ::close(client);
    }
}

// Binds to loopback first to learn the local port before connecting, and records that port so
// Relays can recognize the connection at the server. A failed connect forgets the port again.
int TlsFront::ConnectUpstream() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd);
        return -1;
    }
    const int localPort = ntohs(local.sin_port);
    {
        std::lock_guard<std::mutex> lock(relaysMutex_);
        relayPorts_.insert(localPort);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<std::uint16_t>(settings_.upstreamPort));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        Forget(localPort);
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

void TlsFront::Forget(int localPort) {
    std::lock_guard<std::mutex> lock(relaysMutex_);
    relayPorts_.erase(localPort);
}

// True only for a loopback peer whose port belongs to a live relay connection.
bool TlsFront::Relays(const char* address, int port) const {
    if (address == nullptr || std::strcmp(address, "127.0.0.1") != 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(relaysMutex_);
    return relayPorts_.count(port) > 0;
}

void TlsFront::Serve(int client) {
    // One deadline covers both the wait for the first byte and the whole handshake.
    const auto deadline = std::chrono::steady_clock::now() + settings_.handshakeTimeout;
    // A TLS connection opens with a handshake record; a letter is a plain HTTP method.
    unsigned char first = 0;
    if (!WaitFor(client, POLLIN, deadline) || ::recv(client, &first, 1, MSG_PEEK) != 1) {
        ++handshakeErrors_;
        return;
    }
    // MSG_PEEK left the byte queued, so a TLS handshake still reads its record whole.
    if (first >= 'A' && first <= 'Z') {
        ++plainRequests_;
        SetStallLimit(client);
        SendAll(client, kPlainAnswer, sizeof kPlainAnswer - 1);
        ::shutdown(client, SHUT_WR);
        return;
    }

    const std::shared_ptr<const WebConfigSource::State> state = source_.Current();
    // With no TLS context configured, the client is closed without an answer or a count.
    if (!state->tls) {
        return;
    }
    Ssl ssl(SSL_new(state->tls.get()), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), client) != 1) {
        ++handshakeErrors_;
        return;
    }
    // Non-blocking only during SSL_accept, so each want-read or want-write is waited for against
    // the deadline.
    SetBlocking(client, false);
    for (;;) {
        ERR_clear_error();
        const int done = SSL_accept(ssl.get());
        if (done == 1) {
            break;
        }
        const int why = SSL_get_error(ssl.get(), done);
        const bool more = (why == SSL_ERROR_WANT_READ && WaitFor(client, POLLIN, deadline)) ||
                          (why == SSL_ERROR_WANT_WRITE && WaitFor(client, POLLOUT, deadline));
        if (!more) {
            ERR_clear_error();
            ++handshakeErrors_;
            return;
        }
    }
    SetBlocking(client, true);
    SetStallLimit(client);

    const int upstream = ConnectUpstream();
    if (upstream < 0) {
        return;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(upstream, reinterpret_cast<sockaddr*>(&local), &length);
    SetStallLimit(upstream);
    {
        // Checked under mutex_: either Stop sees upstream in active_ and shuts it down, or this
        // relay sees stopping_ and never starts.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            Forget(ntohs(local.sin_port));
            ::close(upstream);
            return;
        }
        active_.insert(upstream);
    }

    std::vector<char> buffer(kRelayBuffer);
    bool open = true;
    // Only a connection whose TLS side had no error ends with a close_notify.
    bool clean = false;
    while (open) {
        pollfd ready[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        // Bytes OpenSSL already holds are read before waiting on the socket.
        const int wait =
            SSL_pending(ssl.get()) > 0 ? 0 : static_cast<int>(settings_.idleTimeout.count());
        const int got = ::poll(ready, 2, wait);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A poll error, or an idle timeout with nothing buffered in OpenSSL, ends the relay.
        if (got < 0 || (got == 0 && SSL_pending(ssl.get()) == 0)) {
            break;
        }
        if (SSL_pending(ssl.get()) > 0 || ready[0].revents != 0) {
            std::size_t read = 0;
            // A readable socket may hold only part of a record; on the blocking socket SSL_read_ex
            // then waits, bounded by the stall limit.
            if (SSL_read_ex(ssl.get(), buffer.data(), kRelayBuffer, &read) != 1) {
                open = false;
                // Only a close_notify from the client (SSL_ERROR_ZERO_RETURN) counts as a clean
                // end on this side.
                clean = SSL_get_error(ssl.get(), 0) == SSL_ERROR_ZERO_RETURN;
            } else if (!SendAll(upstream, buffer.data(), read)) {
                open = false;
            }
        }
        if (open && ready[1].revents != 0) {
            const ssize_t read = ::recv(upstream, buffer.data(), kRelayBuffer, 0);
            if (read <= 0) {
                open = false;
                // The upstream closing or failing leaves the TLS side without error, so the client
                // still gets a close_notify.
                clean = true;
            } else if (!SslWriteAll(ssl.get(), buffer.data(), static_cast<std::size_t>(read))) {
                open = false;
            }
        }
    }
    if (clean) {
        SSL_shutdown(ssl.get());
    }
    ERR_clear_error();
    {
        // upstream leaves active_ before it is closed, so Stop never shuts down a descriptor
        // number that is already in use again.
        std::lock_guard<std::mutex> lock(mutex_);
        active_.erase(upstream);
    }
    Forget(ntohs(local.sin_port));
    ::close(upstream);
}

}  // namespace farweave
