/*
 * Runs several independent BrokerSimulator worlds in one process on a fixed pool of SimulatorLoop
 * threads. The constructor settles the number of loops; Start checks the sizes, starts every loop,
 * then creates and starts the simulators one after another, handing broker i to loop i modulo the
 * loop count. Any failure stops everything already started, so the fleet is either fully running
 * or not running at all. Stop tears down simulators before the loops that serve them.
 */
#include "broker/BrokerFleet.h"

#include <algorithm>
#include <thread>

namespace farweave {

BrokerFleet::BrokerFleet(const BrokerOptions& base, int brokers, int loops)
    : base_(base), brokers_(brokers) {
    if (loops <= 0) {
        // When the processor count is unknown, hardware_concurrency gives 0 and the clamp turns it
        // into 1; on 16 processors it becomes 4.
        loops = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    }
    loops = std::clamp(loops, 1, kMaxLoops);
    // Never more loops than brokers: 3 brokers with 8 loops asked for get 3 loops.
    loops = std::min(loops, std::max(brokers, 1));
    for (int i = 0; i < loops; ++i) {
        loops_.push_back(std::make_unique<SimulatorLoop>());
    }
}

BrokerFleet::~BrokerFleet() {
    Stop();
}

BrokerOptions BrokerFleet::WorldOptions(const BrokerOptions& base, int index) {
    BrokerOptions options = base;
    // The seed is unsigned, so base plus index wraps instead of overflowing.
    options.world.seed = base.world.seed + static_cast<std::uint64_t>(index);
    // A base port of 0 stays 0 for every world, so each gets its own ephemeral port.
    if (base.port != 0) {
        options.port = static_cast<std::uint16_t>(base.port + index);
    }
    return options;
}

std::string BrokerFleet::CheckSize(const BrokerOptions& base, int brokers) {
    if (brokers < 1 || brokers > kMaxBrokers) {
        return "the number of brokers must be from 1 to " + std::to_string(kMaxBrokers);
    }
    // For example a base of 65530 with 10 brokers needs 65530 + 10 - 1 = 65539, which is refused.
    if (base.port != 0 && base.port + brokers - 1 > 65535) {
        return std::to_string(brokers) + " consecutive ports from " + std::to_string(base.port) +
               " go beyond 65535";
    }
    return {};
}

bool BrokerFleet::Start() {
    // A non-empty list of simulators means the fleet is already running.
    if (!simulators_.empty()) {
        lastError_ = "already running";
        return false;
    }
    lastError_ = CheckSize(base_, brokers_);
    if (!lastError_.empty()) {
        return false;
    }
    for (const auto& loop : loops_) {
        if (!loop->Start(lastError_)) {
            Stop();
            return false;
        }
    }
    for (int i = 0; i < brokers_; ++i) {
        const BrokerOptions options = WorldOptions(base_, i);
        auto simulator = std::make_unique<BrokerSimulator>(
            options, loops_[static_cast<std::size_t>(i) % loops_.size()].get());
        if (!simulator->Start()) {
            lastError_ = "broker " + std::to_string(i) + " on " + options.bindAddress + ":" +
                         std::to_string(options.port) + ": " + simulator->LastError();
            Stop();
            return false;
        }
        simulators_.push_back(std::move(simulator));
    }
    return true;
}

void BrokerFleet::Stop() {
    // Simulators stop first, while their loops are still there to detach from.
    for (const auto& simulator : simulators_) {
        simulator->Stop();
    }
    simulators_.clear();
    for (const auto& loop : loops_) {
        loop->Stop();
    }
}

std::vector<std::uint16_t> BrokerFleet::Ports() const {
    std::vector<std::uint16_t> ports;
    ports.reserve(simulators_.size());
    for (const auto& simulator : simulators_) {
        ports.push_back(simulator->Port());
    }
    return ports;
}

}  // namespace farweave
