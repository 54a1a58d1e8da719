#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "exporter/TargetAllowList.h"
#include "exporter/TargetLoop.h"
#include "exporter/TargetSession.h"

namespace farweave {

// The target sessions of one exporter, all driven by one target loop: the default target's,
// made at once and kept, and one per probed target the allow-list lets through, made on its
// first probe. Past the limit the session scraped least recently makes room; its connections
// close on the loop, so no scrape waits for a broker that hangs.
class TargetPool {
  public:
    enum class Refusal { None, BadTarget, NotAllowed };

    // settings.target names the default target; the others take its other settings. A reply
    // time limit left unset is the machine-wide one.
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

    // Stops every session and the loop; it waits for no broker.
    void StopAll();

  private:
    static TargetSession::Settings WithMachineSettings(TargetSession::Settings settings);

    const TargetSession::Settings settings_;
    const TargetAllowList allowList_;
    const std::size_t maxTargets_;
    TargetLoop loop_;
    std::shared_ptr<TargetSession> default_;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<TargetSession>, std::less<>> sessions_;
    bool stopping_ = false;
};

}  // namespace farweave
