/*
 * A ViewHost that records each call in vectors guarded by mutex_. The getters return copies, so a
 * test can read them while engine threads keep reporting. RunOnUi and OnUi share uiMutex_, so work
 * sent to the UI and a test's own reads of the rows never overlap. DebugMessagesQueued wakes
 * WaitForNudge through nudged_ and nudge_. ShowMessageBox answers from a queue filled by
 * AnswerNext.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "session/ViewHost.h"

namespace farweave {

// A ViewHost that records every call. It has no UI thread of its own: work handed to RunOnUi
// runs on the caller under one lock, which keeps page changes one at a time as a UI thread would.
class RecordingHost : public ViewHost {
  public:
    // One recorded ShowMessageBox call, with its text and caption narrowed and its other arguments
    // kept as given.
    struct Box {
        std::string text;
        std::string caption;
        BoxIcon icon;
        BoxButtons buttons;
        bool ownedByView;
    };

    void SetTitle(const WideString& title) override {
        std::lock_guard<std::mutex> lock(mutex_);
        titles_.push_back(title.ToNarrow());
    }
    void SetStatusText(const WideString& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_.push_back(text.ToNarrow());
    }
    BoxAnswer ShowMessageBox(const WideString& text, const WideString& caption, BoxIcon icon,
                             BoxButtons buttons, bool ownedByView) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back({text.ToNarrow(), caption.ToNarrow(), icon, buttons, ownedByView});
        // Answers queued by AnswerNext are used in order, one per box. Once the queue is empty, a
        // YesNo box gets Yes and any other box gets Ok.
        if (!answers_.empty()) {
            BoxAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        return buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
    }
    void PostQuit() override { quitPosted_ = true; }
    void ShowPageArea(PageArea area) override {
        std::lock_guard<std::mutex> lock(mutex_);
        areas_.push_back(area);
    }
    bool RunOnUi(const std::function<void()>& work) override {
        // After BeginShutdown the work is not run, and false tells the caller it was dropped.
        if (shutDown_) {
            return false;
        }
        // This is a separate mutex from mutex_, so work that calls recording methods such as
        // SetTitle or OnSessionEvent takes mutex_ without deadlocking on the non-recursive lock it
        // already holds.
        std::lock_guard<std::mutex> lock(uiMutex_);
        work();
        return true;
    }
    void DebugMessagesQueued() override {
        // The counter is atomic and rises before the flag is set, so Nudges counts every call even
        // when one wait absorbs several nudges.
        ++nudges_;
        std::lock_guard<std::mutex> lock(nudgeMutex_);
        nudged_ = true;
        nudge_.notify_all();
    }
    void OnSessionEvent(const SessionEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        // Besides the full list in events_, progress events go into progress_ as (answered,
        // requests) pairs, and state changes go into connection_.
        if (const auto* progress = std::get_if<ExchangeProgress>(&event)) {
            progress_.emplace_back(progress->answered, progress->requests);
        } else if (const auto* state = std::get_if<SessionStateChanged>(&event)) {
            connection_.push_back(*state);
        }
    }
    std::vector<SessionEvent> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // How many events of type E were told.
    template <typename E>
    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t count = 0;
        for (const SessionEvent& event : events_) {
            count += std::holds_alternative<E>(event) ? 1 : 0;
        }
        return count;
    }
    std::vector<SessionStateChanged> ConnectionStatuses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connection_;
    }
    // The last state told; Connecting before any.
    SessionStateChanged LastConnectionStatus() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connection_.empty() ? SessionStateChanged{} : connection_.back();
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Progress() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    // A test's UI thread waits here for the next nudge, as a window waits for its drain.
    void WaitForNudge(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(nudgeMutex_);
        // The wait ends when nudged_ is set or the limit passes. A nudge that came before the wait
        // is not lost. Clearing nudged_ afterwards means each later wait needs a new nudge, even
        // after a timeout.
        nudge_.wait_for(lock, limit, [this] { return nudged_; });
        nudged_ = false;
    }

    void BeginShutdown() { shutDown_ = true; }
    void AnswerNext(BoxAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(answer);
    }

    std::vector<std::string> Titles() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return titles_;
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }
    std::vector<Box> Boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::string LastTitle() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return titles_.empty() ? std::string() : titles_.back();
    }
    PageArea LastArea() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // With no area shown yet, this reports NoConnection.
        return areas_.empty() ? PageArea::NoConnection : areas_.back();
    }
    bool QuitPosted() const { return quitPosted_; }
    int Nudges() const { return nudges_; }
    // A test can hold this lock to keep RunOnUi work, and with it any row changes, from running.
    std::mutex& UiMutex() { return uiMutex_; }
    // Reads what the UI thread owns (the rows) as the UI thread would: the engine's threads
    // apply rows whenever a cycle of theirs runs.
    template <typename Read>
    auto OnUi(Read read) {
        std::lock_guard<std::mutex> lock(uiMutex_);
        return read();
    }

  private:
    // It is mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::mutex uiMutex_;
    std::vector<std::string> titles_;
    std::vector<std::string> statuses_;
    std::vector<Box> boxes_;
    std::vector<PageArea> areas_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
    std::vector<SessionStateChanged> connection_;
    std::vector<SessionEvent> events_;
    std::deque<BoxAnswer> answers_;
    std::atomic<bool> quitPosted_{false};
    std::atomic<bool> shutDown_{false};
    std::atomic<int> nudges_{0};
    std::mutex nudgeMutex_;
    std::condition_variable nudge_;
    // This flag is guarded by nudgeMutex_ and is read only inside the wait's predicate.
    bool nudged_ = false;
};

}  // namespace farweave
