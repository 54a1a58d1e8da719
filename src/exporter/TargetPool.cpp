#include "exporter/TargetPool.h"

#include <algorithm>
#include <utility>

namespace farweave {

TargetPool::TargetPool(TargetSession::Settings settings, TargetAllowList allowList,
                       std::size_t maxTargets)
    : settings_(std::move(settings)),
      allowList_(std::move(allowList)),
      maxTargets_(std::max<std::size_t>(maxTargets, 1)) {
    default_ = std::make_shared<TargetSession>(settings_);
    sessions_.emplace(default_->Name(), default_);
    reaper_ = std::thread([this] { ReaperMain(); });
}

TargetPool::~TargetPool() {
    StopAll();
}

std::vector<std::shared_ptr<TargetSession>> TargetPool::Sessions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<TargetSession>> sessions;
    for (const auto& entry : sessions_) {
        sessions.push_back(entry.second);
    }
    return sessions;
}

std::size_t TargetPool::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

std::shared_ptr<TargetSession> TargetPool::Find(std::string_view targetText, Refusal& refusal) {
    const std::optional<TargetName> target = TargetName::Parse(targetText);
    if (!target) {
        refusal = Refusal::BadTarget;
        return nullptr;
    }
    if (!allowList_.Allows(*target)) {
        refusal = Refusal::NotAllowed;
        return nullptr;
    }
    refusal = Refusal::None;
    const std::string name = target->Text();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        return nullptr;
    }
    if (auto found = sessions_.find(name); found != sessions_.end()) {
        return found->second;
    }
    while (sessions_.size() >= maxTargets_ && sessions_.size() > 1) {
        auto oldest = sessions_.end();
        for (auto entry = sessions_.begin(); entry != sessions_.end(); ++entry) {
            if (entry->second != default_ &&
                (oldest == sessions_.end() ||
                 entry->second->LastUsed() < oldest->second->LastUsed())) {
                oldest = entry;
            }
        }
        RetireLocked(std::move(oldest->second));
        sessions_.erase(oldest);
    }
    TargetSession::Settings settings = settings_;
    settings.target = *target;
    auto session = std::make_shared<TargetSession>(std::move(settings));
    sessions_.emplace(name, session);
    return session;
}

void TargetPool::RetireLocked(std::shared_ptr<TargetSession> session) {
    session->BeginStop();
    retired_.push_back(std::move(session));
    retiring_.notify_all();
}

void TargetPool::ReaperMain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        retiring_.wait(lock, [this] { return stopping_ || !retired_.empty(); });
        if (retired_.empty()) {
            return;
        }
        std::vector<std::shared_ptr<TargetSession>> batch;
        batch.swap(retired_);
        lock.unlock();
        for (const auto& session : batch) {
            session->Stop();
        }
        batch.clear();
        lock.lock();
    }
}

void TargetPool::StopAll() {
    std::vector<std::shared_ptr<TargetSession>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        for (auto& entry : sessions_) {
            all.push_back(std::move(entry.second));
        }
        sessions_.clear();
    }
    retiring_.notify_all();
    // Every worker is told first, so the slowest broker sets the time the stop takes.
    for (const auto& session : all) {
        session->BeginStop();
    }
    for (const auto& session : all) {
        session->Stop();
    }
    if (reaper_.joinable()) {
        reaper_.join();
    }
}

}  // namespace farweave
