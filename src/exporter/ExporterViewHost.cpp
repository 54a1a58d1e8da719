#include "exporter/ExporterViewHost.h"

#include <algorithm>
#include <utility>

#include "app/ProductTexts.h"

namespace farweave {

namespace {

constexpr unsigned kConnectionErrorId = 1210;

BoxAnswer DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return BoxAnswer::Ok;
        case BoxButtons::YesNo:
            return BoxAnswer::No;
        default:
            return BoxAnswer::Cancel;
    }
}

}  // namespace

ExporterViewHost::ExporterViewHost(std::function<void()> wake)
    : uiThread_(std::this_thread::get_id()),
      wake_(std::move(wake)),
      connectionErrorCaption_(LoadProductString(kConnectionErrorId)) {}

ExporterViewHost::~ExporterViewHost() {
    BeginShutdown();
}

void ExporterViewHost::SetTitle(const WideString& /*title*/) {}

// The idle text that ends every exchange comes through here: the worker looks whether a
// refresh cycle ended.
void ExporterViewHost::SetStatusText(const WideString& /*text*/) {
    wake_();
}

BoxAnswer ExporterViewHost::ShowMessageBox(const WideString& /*text*/, const WideString& caption,
                                           BoxIcon /*icon*/, BoxButtons buttons,
                                           bool /*ownedByView*/) {
    if (caption == connectionErrorCaption_) {
        ++connectionErrors_;
        wake_();
    }
    return DefaultAnswer(buttons);
}

void ExporterViewHost::PostQuit() {
    quitPosted_ = true;
    wake_();
}

void ExporterViewHost::ShowPageArea(PageArea /*area*/) {}

bool ExporterViewHost::RunOnUi(const std::function<void()>& work) {
    if (std::this_thread::get_id() == uiThread_) {
        work();
        return true;
    }
    auto task = std::make_shared<Task>();
    task->work = &work;
    std::unique_lock<std::mutex> lock(mutex_);
    if (shuttingDown_) {
        return false;
    }
    tasks_.push_back(task);
    lock.unlock();
    wake_();
    lock.lock();
    // Work already running is waited for even in shutdown: it uses this caller's stack.
    taskDone_.wait(lock, [&] { return task->done || (shuttingDown_ && !task->running); });
    if (!task->done) {
        tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
    }
    return task->done;
}

void ExporterViewHost::DebugMessagesQueued() {
    debugQueued_ = true;
    wake_();
}

void ExporterViewHost::Pump() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty() || shuttingDown_) {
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

void ExporterViewHost::BeginShutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown_ = true;
    }
    taskDone_.notify_all();
}

}  // namespace farweave
