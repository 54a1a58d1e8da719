#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace farweave {

// One blocking stream socket. A failed call sets the error flag, which ends further waiting and
// sending on the connection until it is cleared. One call may come from another thread: closing
// the socket while its owner is blocked in a receive, which must wake that receive.
class TcpSocket {
  public:
    using Clock = std::chrono::steady_clock;

    enum SelectMode : int { kSelectRead = 0, kSelectWrite = 1, kSelectExcept = 2 };
    static constexpr int kInvalidHandle = -1;
    // The first wait of a receive polls this many times before letting the receive block.
    static constexpr int kEmptyPollLimit = 11;
    static constexpr std::chrono::milliseconds kDefaultPollInterval{1000};

    TcpSocket();
    virtual ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // One library call each; bytes moved, 0 at end of stream (receive), or -1.
    virtual ssize_t SocketSend(const void* buffer, std::size_t length, int flags);
    virtual ssize_t SocketReceive(void* buffer, std::size_t length, int flags);

    // Non-blocking: bytes moved, kWouldBlock when nothing can move now, 0 at the end of the
    // stream (receive), or -1 on failure.
    static constexpr ssize_t kWouldBlock = -2;
    ssize_t SendNow(const void* buffer, std::size_t length);
    ssize_t ReceiveNow(void* buffer, std::size_t length);
    // Waits until the socket can be read (or has reached its end or failed) or, if asked, written;
    // > 0 ready, 0 timed out, -1 failed.
    struct Readiness {
        bool readable = false;
        bool writable = false;
    };
    int WaitReady(bool forWrite, std::chrono::milliseconds timeout, Readiness& ready);

    int SocketCreate(int family, int type, int protocol);
    // Zero waits as long as the system's own connect does; a host that drops the connection
    // attempt would otherwise hold the caller for minutes.
    int SocketConnect(const sockaddr_in& address,
                      std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));
    int SocketClose();
    // Waits on this socket alone for the given mode; > 0 ready, 0 timed out, -1 failed.
    int Select(int mode, std::chrono::milliseconds timeout);
    // Polls up to kEmptyPollLimit times, one poll interval each, unless the readable flag is set.
    bool WaitReadable();
    void ReportFailure();

    // Closes the socket for good: a thread blocked on it wakes, and no later SocketCreate
    // succeeds, so nothing can connect it again behind the back of whoever stopped it.
    void Shutdown();
    bool IsShutDown() const;

    bool IsConnected() const { return connected_.load(); }
    bool IsReadable() const { return readable_.load(); }
    bool HasError() const { return error_.load(); }
    void ClearErrorFlag() { error_ = false; }

    // The descriptor now in use, or kInvalidHandle.
    int Handle() const;
    int LastResult() const { return lastResult_.load(); }
    // errno of the last connect that failed; 0 before one.
    int LastConnectError() const { return connectError_.load(); }
    // Number of Select calls made on this socket so far.
    std::uint64_t SelectCount() const { return selectCount_.load(); }

    // Whether sockets created from now on set TCP_NODELAY; the owner passes in the
    // machine-wide choice, which turns Nagle's algorithm off unless told otherwise.
    void SetNoDelay(bool on) { noDelay_ = on; }
    bool NoDelay() const { return noDelay_; }

    void SetPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }
    std::chrono::milliseconds PollInterval() const { return pollInterval_; }

  protected:
    // WaitReadable whose polls end at deadline, if one is given.
    bool WaitReadable(std::optional<Clock::time_point> deadline);
    void SetConnected(bool connected) { connected_ = connected; }
    void ClearReadable() { readable_ = false; }
    // Marks the socket connected if handle is still the one in use and no Shutdown came.
    bool MarkConnected(int handle);
    // Closes a handle that never got connected, such as one whose connect failed.
    void DiscardHandle();

  private:
    // Holds the descriptor for one call, so that a concurrent close defers the release of the
    // number until the call has returned and the kernel cannot hand it to another socket.
    class HandleLease {
      public:
        explicit HandleLease(TcpSocket& socket);
        ~HandleLease();
        HandleLease(const HandleLease&) = delete;
        HandleLease& operator=(const HandleLease&) = delete;
        int Handle() const { return handle_; }

      private:
        TcpSocket& socket_;
        int handle_;
    };

    ssize_t TransferNow(bool send, void* buffer, std::size_t length);
    // Takes the descriptor out of use: shut down, then closed now or when the last lease ends.
    int RetireHandleLocked(bool wake);

    mutable std::mutex handleMutex_;
    int handle_ = kInvalidHandle;
    int leases_ = 0;
    bool shutDown_ = false;
    std::vector<int> closeWhenIdle_;

    std::atomic<bool> connected_{false};
    std::atomic<bool> readable_{false};
    std::atomic<bool> error_{false};
    std::atomic<int> lastResult_{0};
    std::atomic<int> connectError_{0};
    std::atomic<std::uint64_t> selectCount_{0};
    std::chrono::milliseconds pollInterval_ = kDefaultPollInterval;
    std::atomic<bool> noDelay_{true};
};

}  // namespace farweave
