/*
 * Wraps one descriptor so that another thread may Shutdown or replace the socket in the middle of
 * a call. Each connect, send, receive or wait takes a HandleLease, which copies handle_ and counts
 * itself in leases_ under handleMutex_. RetireHandleLocked shuts a retired descriptor down to wake
 * blocked calls. While leases are out it defers close through closeWhenIdle_, so the number cannot
 * be reused under a running call. Failures reach error_ through ReportFailure, and that flag stops
 * WaitReadable. Waits use poll, which is resumed after EINTR with only the time left.
 */
#include "transport/TcpSocket.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace farweave {

namespace {

// An unknown mode asks for no events, so the poll can only time out or report hang-up and error
// conditions.
int PollEvents(int mode) {
    switch (mode) {
        case TcpSocket::kSelectRead:
            return POLLIN;
        case TcpSocket::kSelectWrite:
            return POLLOUT;
        case TcpSocket::kSelectExcept:
            return POLLPRI;
        default:
            return 0;
    }
}

// poll takes an int of milliseconds and treats -1 as no limit. A zero or negative wait therefore
// becomes an immediate check, and a long one is capped at INT_MAX ms, about 24.8 days.
int ToPollTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
}

// One descriptor, waited on for the whole timeout however often a signal interrupts the wait.
int PollOne(pollfd& entry, std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so a retried poll waits only what is left. For example, 1000 ms
    // interrupted at 400 ms resumes with about 600 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int result = ::poll(&entry, 1, ToPollTimeout(timeout));
        if (result != -1 || errno != EINTR) {
            return result;
        }
        timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
    }
}

}  // namespace

TcpSocket::HandleLease::HandleLease(TcpSocket& socket) : socket_(socket) {
    std::lock_guard lock(socket_.handleMutex_);
    handle_ = socket_.handle_;
    // Only a lease on a real descriptor is counted, so the destructor can skip the lock for an
    // invalid one.
    if (handle_ != kInvalidHandle) {
        ++socket_.leases_;
    }
}

TcpSocket::HandleLease::~HandleLease() {
    if (handle_ == kInvalidHandle) {
        return;
    }
    std::lock_guard lock(socket_.handleMutex_);
    // The last lease to end closes every descriptor retired while leases were out; until then
    // their numbers stay taken.
    if (--socket_.leases_ == 0) {
        for (int retired : socket_.closeWhenIdle_) {
            ::close(retired);
        }
        socket_.closeWhenIdle_.clear();
    }
}

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() {
    {
        // Closes the current descriptor and every deferred one without consulting leases_.
        std::lock_guard lock(handleMutex_);
        if (handle_ != kInvalidHandle) {
            ::close(handle_);
            handle_ = kInvalidHandle;
        }
        for (int retired : closeWhenIdle_) {
            ::close(retired);
        }
        closeWhenIdle_.clear();
    }
}

int TcpSocket::RetireHandleLocked(bool wake) {
    // handle_ is cleared first, so any new lease sees kInvalidHandle. The result is close's, or 0
    // when nothing was open or the close was deferred.
    int handle = handle_;
    handle_ = kInvalidHandle;
    if (handle == kInvalidHandle) {
        return 0;
    }
    if (wake) {
        // Wakes a receive or poll blocked on this socket in another thread; close alone does not.
        ::shutdown(handle, SHUT_RDWR);
    }
    if (leases_ > 0) {
        closeWhenIdle_.push_back(handle);
        return 0;
    }
    return ::close(handle);
}

int TcpSocket::SocketCreate(int family, int type, int protocol) {
    if (IsShutDown()) {
        return -1;
    }
    // SOCK_CLOEXEC keeps the descriptor out of any program this process execs.
    int handle = ::socket(family, type | SOCK_CLOEXEC, protocol);
    lastResult_ = handle;
    if (handle == -1) {
        ReportFailure();
        return -1;
    }
    if (noDelay_) {
        int on = 1;
        // A failed setsockopt is ignored; the socket then keeps Nagle's algorithm on.
        static_cast<void>(::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
    }
    // The lock comes only after socket(), so shutDown_ is checked again; a Shutdown in between
    // closes the new descriptor here.
    std::lock_guard lock(handleMutex_);
    if (shutDown_) {
        ::close(handle);
        return -1;
    }
    // Any earlier descriptor is retired with shutdown, waking a call still blocked on it.
    RetireHandleLocked(true);
    handle_ = handle;
    return handle;
}

int TcpSocket::SocketConnect(const sockaddr_in& address, std::chrono::milliseconds timeLimit) {
    HandleLease lease(*this);
    if (lease.Handle() == kInvalidHandle) {
        return -1;
    }
    const int handle = lease.Handle();
    // With a limit, the socket is non-blocking for this connect only. If either fcntl fails,
    // bounded stays false and connect blocks as the system's own does.
    const int flags = timeLimit.count() > 0 ? ::fcntl(handle, F_GETFL) : -1;
    const bool bounded = flags != -1 && ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
    int error = 0;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        // EINPROGRESS means the connect continues in the background. Writability marks its end,
        // and SO_ERROR then gives the outcome, 0 on success.
        if (bounded && error == EINPROGRESS) {
            pollfd entry{handle, POLLOUT, 0};
            const int ready = PollOne(entry, timeLimit);
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
            } else {
                socklen_t length = sizeof error;
                if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
    }
    // Restores the original flags so later sends and receives block again.
    if (bounded) {
        static_cast<void>(::fcntl(handle, F_SETFL, flags));
    }
    if (error == 0) {
        return 0;
    }
    connectError_ = error;
    // errno is set as well, so the caller and ReportFailure see the connect's error and not one
    // from poll or getsockopt.
    errno = error;
    ReportFailure();
    return -1;
}

int TcpSocket::SocketClose() {
    // A handle that was created but never connected is left to DiscardHandle.
    if (!connected_) {
        return 0;
    }
    int result;
    {
        std::lock_guard lock(handleMutex_);
        result = RetireHandleLocked(true);
    }
    lastResult_ = result;
    if (result == -1) {
        ReportFailure();
        return -1;
    }
    // When close fails, connected_ stays set, but the handle is already out of use, so a second
    // SocketClose returns 0.
    connected_ = false;
    return 0;
}

ssize_t TcpSocket::SocketSend(const void* buffer, std::size_t length, int flags) {
    HandleLease lease(*this);
    if (lease.Handle() == kInvalidHandle) {
        lastResult_ = -1;
        return -1;
    }
    ssize_t result;
    do {
        // A peer that went away must show as a failed send, not end the process with SIGPIPE.
        result = ::send(lease.Handle(), buffer, length, flags | MSG_NOSIGNAL);
    } while (result == -1 && errno == EINTR);
    // lastResult_ is an int, so a larger byte count is stored as INT_MAX.
    lastResult_ = static_cast<int>(std::min<ssize_t>(result, INT_MAX));
    if (result == -1) {
        ReportFailure();
    }
    return result;
}

ssize_t TcpSocket::SocketReceive(void* buffer, std::size_t length, int flags) {
    // Unlike SocketSend, this refuses an unconnected socket without setting the error flag or
    // lastResult_.
    if (!connected_) {
        return -1;
    }
    HandleLease lease(*this);
    if (lease.Handle() == kInvalidHandle) {
        lastResult_ = -1;
        return -1;
    }
    ssize_t result;
    do {
        result = ::recv(lease.Handle(), buffer, length, flags);
    } while (result == -1 && errno == EINTR);
    lastResult_ = static_cast<int>(std::min<ssize_t>(result, INT_MAX));
    if (result == -1) {
        ReportFailure();
    }
    return result;
}

ssize_t TcpSocket::SendNow(const void* buffer, std::size_t length) {
    // The buffer is only read when send is true, so removing const lets nothing write to it.
    return TransferNow(true, const_cast<void*>(buffer), length);
}

ssize_t TcpSocket::ReceiveNow(void* buffer, std::size_t length) {
    return TransferNow(false, buffer, length);
}

ssize_t TcpSocket::TransferNow(bool send, void* buffer, std::size_t length) {
    if (!connected_) {
        return -1;
    }
    HandleLease lease(*this);
    if (lease.Handle() == kInvalidHandle) {
        return -1;
    }
    ssize_t result;
    do {
        result = send ? ::send(lease.Handle(), buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                      : ::recv(lease.Handle(), buffer, length, MSG_DONTWAIT);
    } while (result == -1 && errno == EINTR);
    // Would-block leaves lastResult_ and the error flag untouched.
    if (result == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return kWouldBlock;
    }
    lastResult_ = static_cast<int>(std::min<ssize_t>(result, INT_MAX));
    if (result == -1) {
        ReportFailure();
    }
    return result;
}

int TcpSocket::WaitReady(bool forWrite, std::chrono::milliseconds timeout, Readiness& ready) {
    ready = {};
    HandleLease lease(*this);
    if (lease.Handle() == kInvalidHandle) {
        return -1;
    }
    // POLLIN is always requested, so a wait for writing still notices data or a closed peer.
    pollfd entry{lease.Handle(), static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0};
    const int result = PollOne(entry, timeout);
    if (result == -1) {
        ReportFailure();
        return -1;
    }
    // A hang-up or error shows as readable: the receive that follows reports it.
    ready.readable = (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    ready.writable = (entry.revents & POLLOUT) != 0;
    return result;
}

int TcpSocket::Select(int mode, std::chrono::milliseconds timeout) {
    // Counted before the lease, so a call on a closed socket still counts.
    ++selectCount_;
    HandleLease lease(*this);
    if (lease.Handle() == kInvalidHandle) {
        return -1;
    }
    // poll rather than select: no FD_SETSIZE limit on the descriptor number.
    pollfd entry{lease.Handle(), static_cast<short>(PollEvents(mode)), 0};
    const int result = PollOne(entry, timeout);
    if (result == -1) {
        ReportFailure();
    }
    return result;
}

bool TcpSocket::WaitReadable() {
    return WaitReadable(std::nullopt);
}

bool TcpSocket::WaitReadable(std::optional<Clock::time_point> deadline) {
    // A readable flag already set answers at once, without polling.
    if (connected_ && !readable_) {
        for (int emptyPolls = 0;;) {
            // Each round waits one poll interval or the time left to the deadline, whichever is
            // shorter. With the 1000 ms default and no deadline, this gives up after 11 empty
            // polls, about 11 s.
            std::chrono::milliseconds wait = pollInterval_;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                if (left.count() <= 0) {
                    break;
                }
                wait = std::min(wait, left);
            }
            // Stops on readiness, on a failed poll (which set error_), or when the error flag is
            // set.
            if (Select(kSelectRead, wait) != 0 || error_) {
                break;
            }
            if (++emptyPolls >= kEmptyPollLimit) {
                break;
            }
        }
        // True also after the empty polls run out, so the caller then blocks in the receive
        // itself.
        const bool ready = !error_;
        readable_ = ready;
        return ready;
    }
    return connected_ && readable_;
}

void TcpSocket::ReportFailure() {
    error_ = true;
}

void TcpSocket::Shutdown() {
    std::lock_guard lock(handleMutex_);
    // Set under the same lock SocketCreate checks, so no descriptor can be installed after this.
    shutDown_ = true;
    RetireHandleLocked(true);
    connected_ = false;
}

bool TcpSocket::IsShutDown() const {
    std::lock_guard lock(handleMutex_);
    return shutDown_;
}

int TcpSocket::Handle() const {
    std::lock_guard lock(handleMutex_);
    return handle_;
}

bool TcpSocket::MarkConnected(int handle) {
    std::lock_guard lock(handleMutex_);
    // Refuses when a Shutdown came or another SocketCreate replaced the handle during the connect.
    if (shutDown_ || handle_ != handle || handle == kInvalidHandle) {
        return false;
    }
    connected_ = true;
    return true;
}

void TcpSocket::DiscardHandle() {
    std::lock_guard lock(handleMutex_);
    // Retires without shutdown, unlike SocketClose and Shutdown.
    RetireHandleLocked(false);
}

}  // namespace farweave
