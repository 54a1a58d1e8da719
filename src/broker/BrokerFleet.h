#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broker/BrokerOptions.h"
#include "broker/BrokerSimulator.h"
#include "broker/SimulatorLoop.h"

namespace farweave {

// Many independent simulated brokers in one process: world i has the seed base+i, its own
// faults and sessions, and listens on port base+i (or a free port when the base is 0). A fixed
// number of loops serves them all, so the threads do not grow with the worlds.
class BrokerFleet {
  public:
    static constexpr int kMaxBrokers = 5000;
    static constexpr int kMaxLoops = 64;

    // loops 0: one per processor, at most four.
    BrokerFleet(const BrokerOptions& base, int brokers, int loops = 0);
    ~BrokerFleet();
    BrokerFleet(const BrokerFleet&) = delete;
    BrokerFleet& operator=(const BrokerFleet&) = delete;

    // Starts every world; when one cannot start, none stays running (see LastError).
    bool Start();
    void Stop();
    std::string LastError() const { return lastError_; }

    std::size_t Size() const { return simulators_.size(); }
    std::size_t LoopCount() const { return loops_.size(); }
    BrokerSimulator& World(std::size_t index) { return *simulators_.at(index); }
    std::vector<std::uint16_t> Ports() const;

    // The options of world index in a fleet made from base.
    static BrokerOptions WorldOptions(const BrokerOptions& base, int index);
    // Why base and brokers make no fleet; empty when they do.
    static std::string CheckSize(const BrokerOptions& base, int brokers);

  private:
    BrokerOptions base_;
    int brokers_;
    std::vector<std::unique_ptr<SimulatorLoop>> loops_;
    std::vector<std::unique_ptr<BrokerSimulator>> simulators_;
    std::string lastError_;
};

}  // namespace farweave
