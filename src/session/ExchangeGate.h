#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "session/SessionEvents.h"
#include "values/WideString.h"

namespace farweave {

// The one way to the main connection, and the command thread that carries out the commands'
// exchanges. Holding a claim is holding the connection, and only one claim exists at a time.
// What a claim's start and end mean to the session (a session end the broker asked for, the
// idle text, the events) its Listener does.
class ExchangeGate {
  public:
    // A session claim shows the idle text when it ends; a plain one says nothing.
    enum class ClaimKind { Session, Plain };

    class Listener {
      public:
        virtual ~Listener() = default;
        // The claim is about to be let go: the connection is still held.
        virtual void ClaimEnding() = 0;
        // The claim was let go.
        virtual void ClaimEnded(ClaimKind kind, ExchangeKind what) = 0;
        // A typed command waits for the running exchange; the status line says so.
        virtual void WaitingForClaim(const WideString& text) = 0;
        // A task of the command thread has ended.
        virtual void CommandEnded() = 0;
    };

    class Claim {
      public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();
        explicit operator bool() const { return gate_ != nullptr; }
        ExchangeKind What() const { return what_; }
        // The exchange ends without the idle text (a start-up that ends the program).
        void MakePlain() { kind_ = ClaimKind::Plain; }
        // Taking the claim already tried to connect: the exchange must not try again.
        bool connectTried = false;

      private:
        friend class ExchangeGate;
        Claim(ExchangeGate& gate, std::unique_lock<std::mutex> lock, ClaimKind kind,
              ExchangeKind what);
        void End();

        ExchangeGate* gate_ = nullptr;
        std::unique_lock<std::mutex> lock_;
        ClaimKind kind_ = ClaimKind::Session;
        ExchangeKind what_ = ExchangeKind::Refresh;
    };

    explicit ExchangeGate(Listener& listener);
    ~ExchangeGate();
    ExchangeGate(const ExchangeGate&) = delete;
    ExchangeGate& operator=(const ExchangeGate&) = delete;

    // An empty claim while another exchange holds the connection (busy is then set), or once
    // closed. On the command thread, a task's claims wait for the running exchange instead.
    Claim Take(ClaimKind kind, ExchangeKind what, bool* busy = nullptr);

    // Queues work for the command thread. False, with busy set, while another exchange runs or
    // waits; once taken, the work is carried out. (UI thread.)
    bool RunInBackground(std::function<void()> work, bool& busy);
    // Queues work that is never refused: while another exchange runs or waits, its claims wait
    // for it, and waitingText goes to the status line meanwhile. False once closed.
    bool RunWhenFree(const WideString& waitingText, std::function<void()> work);

    // Refuses every later claim and task, frees the waiting ones and joins the command thread.
    void Close();

    bool Held() const { return retrieving_.test(); }
    bool CommandRunning() const { return commandBusy_.load(); }

  private:
    struct Task {
        std::function<void()> work;
        // Set: the task's claims wait; the text goes to the status line while they do.
        std::optional<WideString> waitingText;
    };

    void Release(Claim& claim);
    void Queue(Task task);
    void CommandThreadMain();
    // The command thread's claim for a task: waits for the running exchange. False once closed.
    bool WaitForClaim();

    Listener& listener_;
    std::atomic<bool> closed_{false};

    // Held by the claim for the whole exchange, so closing on a session end and replacing the
    // connection never cut into one.
    std::mutex exchangeMutex_;
    std::atomic_flag retrieving_ = ATOMIC_FLAG_INIT;
    std::mutex claimWaitMutex_;
    std::condition_variable claimFreed_;

    std::thread commandThread_;
    std::mutex commandMutex_;
    std::condition_variable commandWake_;
    std::deque<Task> commandTasks_;
    bool commandStop_ = false;
    std::atomic<bool> commandBusy_{false};
};

}  // namespace farweave
