#pragma once

#include <string>
#include <vector>

#include "exporter/TargetName.h"

namespace farweave {

// The brokers a probe may name: shell patterns (fnmatch) over "host:port", matched without
// regard to letter case. A target no pattern matches is never resolved or connected to, so the
// exporter cannot be made to scan ports.
class TargetAllowList {
  public:
    explicit TargetAllowList(std::vector<std::string> patterns);

    bool Allows(const TargetName& target) const;
    const std::vector<std::string>& Patterns() const { return patterns_; }

  private:
    std::vector<std::string> patterns_;
};

}  // namespace farweave
