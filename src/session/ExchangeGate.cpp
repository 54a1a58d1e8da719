#include "session/ExchangeGate.h"

#include <utility>

namespace farweave {

namespace {

// The waiting text of the task this command thread runs; emptied once said and claimed, so the
// task's later claims wait without saying it again.
thread_local std::optional<WideString>* claimWait = nullptr;

}  // namespace

ExchangeGate::Claim::Claim(ExchangeGate& gate, std::unique_lock<std::mutex> lock, ClaimKind kind,
                           ExchangeKind what)
    : gate_(&gate), lock_(std::move(lock)), kind_(kind), what_(what) {}

ExchangeGate::Claim::Claim(Claim&& other) noexcept
    : connectTried(other.connectTried),
      gate_(std::exchange(other.gate_, nullptr)),
      lock_(std::move(other.lock_)),
      kind_(other.kind_),
      what_(other.what_) {}

ExchangeGate::Claim& ExchangeGate::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        End();
        connectTried = other.connectTried;
        gate_ = std::exchange(other.gate_, nullptr);
        lock_ = std::move(other.lock_);
        kind_ = other.kind_;
        what_ = other.what_;
    }
    return *this;
}

ExchangeGate::Claim::~Claim() {
    End();
}

void ExchangeGate::Claim::End() {
    if (ExchangeGate* gate = std::exchange(gate_, nullptr)) {
        gate->Release(*this);
    }
}

ExchangeGate::ExchangeGate(Listener& listener) : listener_(listener) {}

ExchangeGate::~ExchangeGate() {
    Close();
}

ExchangeGate::Claim ExchangeGate::Take(ClaimKind kind, ExchangeKind what, bool* busy) {
    if (busy != nullptr) {
        *busy = false;
    }
    if (retrieving_.test_and_set()) {
        if (claimWait == nullptr) {
            if (busy != nullptr) {
                *busy = !closed_;
            }
            return {};
        }
        if (!WaitForClaim()) {
            return {};
        }
    }
    if (claimWait != nullptr) {
        claimWait->emplace();
    }
    return Claim(*this, std::unique_lock<std::mutex>(exchangeMutex_), kind, what);
}

void ExchangeGate::Release(Claim& claim) {
    listener_.ClaimEnding();
    if (claim.lock_.owns_lock()) {
        claim.lock_.unlock();
    }
    retrieving_.clear();
    listener_.ClaimEnded(claim.kind_, claim.what_);
    // Woken after the idle text, so a waiting command's progress text comes after it.
    { std::lock_guard<std::mutex> lock(claimWaitMutex_); }
    claimFreed_.notify_all();
}

bool ExchangeGate::RunInBackground(std::function<void()> work, bool& busy) {
    busy = false;
    if (closed_) {
        return false;
    }
    // The busy rule of every exchange, told at once rather than after a wait in the queue.
    if (retrieving_.test() || commandBusy_.exchange(true)) {
        busy = true;
        return false;
    }
    // Accepted is carried out: a refresh cycle that begins meanwhile is waited for.
    Queue({std::move(work), WideString()});
    return true;
}

bool ExchangeGate::RunWhenFree(const WideString& waitingText, std::function<void()> work) {
    if (closed_) {
        return false;
    }
    bool busy = retrieving_.test();
    busy = commandBusy_.exchange(true) || busy;
    // Said before the task can run, so its own texts come after.
    if (busy) {
        listener_.WaitingForClaim(waitingText);
    }
    Queue({std::move(work), waitingText});
    return true;
}

void ExchangeGate::Queue(Task task) {
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        commandTasks_.push_back(std::move(task));
        if (!commandThread_.joinable()) {
            commandStop_ = false;
            commandThread_ = std::thread([this] { CommandThreadMain(); });
        }
    }
    commandWake_.notify_all();
}

void ExchangeGate::CommandThreadMain() {
    std::unique_lock<std::mutex> lock(commandMutex_);
    for (;;) {
        commandWake_.wait(lock, [this] { return commandStop_ || !commandTasks_.empty(); });
        if (commandStop_) {
            return;
        }
        Task task = std::move(commandTasks_.front());
        commandTasks_.pop_front();
        lock.unlock();
        claimWait = task.waitingText ? &task.waitingText : nullptr;
        task.work();
        claimWait = nullptr;
        lock.lock();
        if (commandTasks_.empty()) {
            commandBusy_ = false;
        }
        lock.unlock();
        listener_.CommandEnded();
        lock.lock();
    }
}

bool ExchangeGate::WaitForClaim() {
    if (!claimWait->value().IsEmpty()) {
        listener_.WaitingForClaim(claimWait->value());
    }
    bool claimed = false;
    std::unique_lock<std::mutex> lock(claimWaitMutex_);
    claimFreed_.wait(lock, [this, &claimed] {
        if (closed_) {
            return true;
        }
        claimed = !retrieving_.test_and_set();
        return claimed;
    });
    return claimed;
}

void ExchangeGate::Close() {
    closed_ = true;
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        commandStop_ = true;
    }
    commandWake_.notify_all();
    // A task waiting for the claim gives up: closed_ is set.
    { std::lock_guard<std::mutex> lock(claimWaitMutex_); }
    claimFreed_.notify_all();
    if (commandThread_.joinable()) {
        commandThread_.join();
    }
}

}  // namespace farweave
