/*
 * Keeps one process-wide binding record under a mutex. AddSocket and RemoveSocket count live
 * sockets and then run the locked bind and release steps, while Bind and Release run those steps
 * directly. A bind runs only once until a release clears bindAttempted_. A failed attempt, forced
 * by SetBindFailureForTesting, sets failed_ and blocks every release, so it lasts until
 * ResetForTesting.
 */
#include "transport/SocketLibrary.h"

namespace farweave {

SocketLibrary& SocketLibrary::Instance() {
    static SocketLibrary library;
    return library;
}

void SocketLibrary::AddSocket() {
    std::lock_guard lock(mutex_);
    ++liveSockets_;
    BindLocked();
}

void SocketLibrary::RemoveSocket() {
    std::lock_guard lock(mutex_);
    // An unmatched RemoveSocket leaves the count at zero instead of making it negative.
    if (liveSockets_ > 0) {
        --liveSockets_;
    }
    ReleaseLocked();
}

void SocketLibrary::Bind() {
    std::lock_guard lock(mutex_);
    BindLocked();
}

void SocketLibrary::Release() {
    std::lock_guard lock(mutex_);
    ReleaseLocked();
}

void SocketLibrary::BindLocked() {
    // Later calls change nothing, including the failed state, until ReleaseLocked or
    // ResetForTesting clears this flag.
    if (bindAttempted_) {
        return;
    }
    bindAttempted_ = true;
    if (failNextBind_) {
        failNextBind_ = false;
        failed_ = true;
        return;
    }
    failed_ = false;
    bound_ = true;
    ++bindCount_;
}

void SocketLibrary::ReleaseLocked() {
    // A live socket keeps the binding. For example, with two sockets the first RemoveSocket leaves
    // bound_ set and only the second clears it.
    if (failed_ || liveSockets_ > 0) {
        return;
    }
    bound_ = false;
    bindAttempted_ = false;
}

bool SocketLibrary::IsBound() const {
    std::lock_guard lock(mutex_);
    return bound_;
}

int SocketLibrary::LiveSockets() const {
    std::lock_guard lock(mutex_);
    return liveSockets_;
}

std::uint64_t SocketLibrary::BindCount() const {
    std::lock_guard lock(mutex_);
    return bindCount_;
}

void SocketLibrary::SetBindFailureForTesting(bool fail) {
    std::lock_guard lock(mutex_);
    failNextBind_ = fail;
}

bool SocketLibrary::ResetForTesting() {
    std::lock_guard lock(mutex_);
    if (liveSockets_ > 0) {
        return false;
    }
    failed_ = false;
    failNextBind_ = false;
    bound_ = false;
    bindAttempted_ = false;
    return true;
}

}  // namespace farweave
