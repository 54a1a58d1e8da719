/*
 * Keeps the exporter's target sessions in a map keyed by "host:port" under one mutex, makes a
 * session for an allowed target on its first request and registers each one with the shared loop.
 * Parsing and the allow-list check run before the lock; lookup, eviction and creation run under
 * it. StopAll empties the map, stops each session outside the lock, then stops the loop.
 */
#include "exporter/TargetPool.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "session/MonitorEngine.h"
#include "transport/TcpClient.h"

namespace farweave {

// Also applies the machine-wide settings as a side effect; pipeline depth and no-delay always come
// from the machine, while the reply timeout only fills a value left unset.
TargetSession::Settings TargetPool::WithMachineSettings(TargetSession::Settings settings) {
    const MachineSettings machine = MachineSettings::Read();
    ApplyMachineWideSettings(machine);
    if (!settings.replyTimeout) {
        settings.replyTimeout = machine.replyTimeLimit.value_or(TcpClient::kDefaultReplyTimeLimit);
    }
    settings.pipelineDepth = machine.pipelineDepth;
    settings.noDelay = machine.noDelay;
    return settings;
}

TargetPool::TargetPool(TargetSession::Settings settings, TargetAllowList allowList,
                       std::size_t maxTargets)
    : settings_(WithMachineSettings(std::move(settings))),
      allowList_(std::move(allowList)),
      maxTargets_(std::max<std::size_t>(maxTargets, 1)) {
    default_ = std::make_shared<TargetSession>(settings_, loop_);
    sessions_.emplace(default_->Name(), default_);
    loop_.Add(default_);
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
    // Once stopping has begun, the result is null with refusal None.
    if (stopping_) {
        return nullptr;
    }
    if (auto found = sessions_.find(name); found != sessions_.end()) {
        return found->second;
    }
    // The default is never chosen, and while size exceeds 1 another session exists to evict. With
    // a limit of 3 holding the default, A and B, a new C evicts whichever of A and B was used less
    // recently, then C brings the count back to 3.
    while (sessions_.size() >= maxTargets_ && sessions_.size() > 1) {
        auto oldest = sessions_.end();
        for (auto entry = sessions_.begin(); entry != sessions_.end(); ++entry) {
            if (entry->second != default_ &&
                (oldest == sessions_.end() ||
                 entry->second->LastUsed() < oldest->second->LastUsed())) {
                oldest = entry;
            }
        }
        oldest->second->Stop();
        sessions_.erase(oldest);
    }
    TargetSession::Settings settings = settings_;
    settings.target = *target;
    auto session = std::make_shared<TargetSession>(std::move(settings), loop_);
    sessions_.emplace(name, session);
    loop_.Add(session);
    return session;
}

void TargetPool::StopAll() {
    std::vector<std::shared_ptr<TargetSession>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        // Sessions are moved out under the lock but stopped after it, so no session's Stop runs
        // while the pool mutex is held.
        for (auto& entry : sessions_) {
            all.push_back(std::move(entry.second));
        }
        sessions_.clear();
    }
    // Waiting scrapes answer at once; the loop closes every connection as it ends.
    for (const auto& session : all) {
        session->Stop();
    }
    loop_.Stop();
}

}  // namespace farweave
