#pragma once

#include <cstddef>
#include <string>

#include "broker/BrokerFleet.h"

namespace farweave {

// The console of a fleet: the single simulator's commands act on the chosen world; "world I"
// chooses one, "world I COMMAND" acts on world I alone, "fleet" sums them all up.
class FleetConsole {
  public:
    explicit FleetConsole(BrokerFleet& fleet);

    std::string Execute(const std::string& line, bool& quit);

  private:
    BrokerFleet& fleet_;
    std::size_t chosen_ = 0;
};

}  // namespace farweave
