#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace farweave {

// The RunOnUi of a host whose UI thread runs a loop of its own (the console's, the exporter's):
// work another thread hands over is queued, the UI thread is nudged, and the caller waits until
// its work ran. Once closed no caller waits any more, so a UI thread joining a worker can never
// deadlock with it.
class UiTaskQueue {
  public:
    // The thread that builds the queue is its UI thread.
    UiTaskQueue();
    UiTaskQueue(const UiTaskQueue&) = delete;
    UiTaskQueue& operator=(const UiTaskQueue&) = delete;

    // On the UI thread work runs at once. From another thread it is queued, nudge is called,
    // and the call waits for the UI thread; false when the queue closed before work began.
    bool Run(const std::function<void()>& work, const std::function<void()>& nudge);
    // UI thread: runs the work queued so far, in order.
    void RunQueued();
    // Work not yet begun is dropped and Run refuses from now on; work already running is still
    // waited for, as it uses its caller's stack.
    void Close();

  private:
    struct Task {
        const std::function<void()>* work = nullptr;
        bool running = false;
        bool done = false;
    };

    const std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable taskDone_;
    std::deque<std::shared_ptr<Task>> tasks_;
    bool closed_ = false;
};

}  // namespace farweave
