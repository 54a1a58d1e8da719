#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "exporter/TargetAllowList.h"
#include "exporter/TargetSession.h"

namespace farweave {

// The target sessions of one exporter: the default target's, made at once and kept, and one
// per probed target the allow-list lets through, made on its first probe. Past the limit the
// session scraped least recently makes room; it is stopped on a thread of the pool's own, so no
// scrape waits for a broker that hangs.
class TargetPool {
  public:
    enum class Refusal { None, BadTarget, NotAllowed };

    // settings.target names the default target; the others take its other settings.
    TargetPool(TargetSession::Settings settings, TargetAllowList allowList, std::size_t maxTargets);
    ~TargetPool();
    TargetPool(const TargetPool&) = delete;
    TargetPool& operator=(const TargetPool&) = delete;

    std::shared_ptr<TargetSession> Default() const { return default_; }
    // The session of a probed target; null with the reason when there is none to have.
    std::shared_ptr<TargetSession> Find(std::string_view targetText, Refusal& refusal);
    // Live sessions, the default one among them.
    std::size_t Count() const;
    std::vector<std::shared_ptr<TargetSession>> Sessions() const;
    const TargetAllowList& AllowList() const { return allowList_; }

    // Stops every session at once and waits for them all.
    void StopAll();

  private:
    void RetireLocked(std::shared_ptr<TargetSession> session);
    void ReaperMain();

    const TargetSession::Settings settings_;
    const TargetAllowList allowList_;
    const std::size_t maxTargets_;
    std::shared_ptr<TargetSession> default_;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<TargetSession>, std::less<>> sessions_;
    std::condition_variable retiring_;
    std::vector<std::shared_ptr<TargetSession>> retired_;
    bool stopping_ = false;
    std::thread reaper_;
};

}  // namespace farweave
