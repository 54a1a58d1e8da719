/*
 * Lets worker threads run work on the UI thread and wait for it. Run queues a task holding a
 * pointer to the caller's function, nudges the UI thread, and sleeps on taskDone_ until RunQueued
 * marks the task done or Close lets it go.
 */
#include "session/UiTaskQueue.h"

#include <algorithm>

namespace farweave {

UiTaskQueue::UiTaskQueue() : uiThread_(std::this_thread::get_id()) {}

bool UiTaskQueue::Run(const std::function<void()>& work, const std::function<void()>& nudge) {
    if (std::this_thread::get_id() == uiThread_) {
        work();
        return true;
    }
    auto task = std::make_shared<Task>();
    // Only a pointer is kept, and the function lives on the caller's stack, so Run must not return
    // while the task runs, even after Close.
    task->work = &work;
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        return false;
    }
    tasks_.push_back(task);
    lock.unlock();
    nudge();
    lock.lock();
    taskDone_.wait(lock, [&] { return task->done || (closed_ && !task->running); });
    // A task that Close left unstarted is taken out of the queue, so no entry outlives the
    // caller's work.
    if (!task->done) {
        tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
    }
    return task->done;
}

void UiTaskQueue::RunQueued() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // This is checked before each task, so a Close during one task stops the rest from
            // starting.
            if (tasks_.empty() || closed_) {
                return;
            }
            task = tasks_.front();
            tasks_.pop_front();
            task->running = true;
        }
        (*task->work)();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task->done = true;
        }
        taskDone_.notify_all();
    }
}

void UiTaskQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    taskDone_.notify_all();
}

}  // namespace farweave
