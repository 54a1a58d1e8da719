#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace farweave {

// The process-wide binding of the socket library. Socket calls are linked directly here, so a
// binding always succeeds; it still counts the live sockets, is released with the last one and
// bound afresh by the next, and keeps the failed state in which every socket call fails at once.
class SocketLibrary {
  public:
    static SocketLibrary& Instance();

    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    // Counts one more live socket; the first one binds.
    void AddSocket();
    // Counts one socket less; the last one releases the binding.
    void RemoveSocket();

    // Does nothing once a binding has been attempted; a failed binding is final.
    void Bind();
    void Release();
    bool Failed() const { return failed_.load(); }

    bool IsBound() const;
    int LiveSockets() const;
    // Successful bindings since the process started.
    std::uint64_t BindCount() const;

    // Makes the next binding attempt fail, as a missing or refusing library would.
    void SetBindFailureForTesting(bool fail);
    // Forgets a failed or current binding; only when no socket is alive. Returns false otherwise.
    bool ResetForTesting();

  private:
    SocketLibrary() = default;
    void BindLocked();
    void ReleaseLocked();

    mutable std::mutex mutex_;
    std::atomic<bool> failed_{false};
    bool bindAttempted_ = false;
    bool bound_ = false;
    bool failNextBind_ = false;
    int liveSockets_ = 0;
    std::uint64_t bindCount_ = 0;
};

}  // namespace farweave
