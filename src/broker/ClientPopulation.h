#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "broker/ClientIdPool.h"
#include "broker/SimClient.h"
#include "broker/SimRandom.h"

namespace farweave {

// The simulated clients of the broker: users, log viewers, importers, COM clients and other
// monitors. Clients leave after a drawn lifetime (some never do) and a newcomer takes the place
// of each one a little later, so the population stays near its target size.
class ClientPopulation {
  public:
    ClientPopulation(std::uint64_t seed, ClientIdPool& ids);

    // Fills the population with count clients connected at various times before now.
    void Populate(int count, std::int64_t nowMicros);
    // Runs departures and arrivals due up to nowMicros, in time order.
    void AdvanceTo(std::int64_t nowMicros);
    // Removes a client at once (a disconnect request); a newcomer arrives later.
    bool Disconnect(std::int32_t id, std::int64_t nowMicros);
    // Frees a number for a monitor logging on to a broker whose numbers are all taken: the client
    // due to leave first goes now (the newest when none is due); a newcomer follows once a
    // number is free again. False when there is no client to go.
    bool MakeRoom(std::int64_t nowMicros);

    // In no particular order: a client that leaves gives its place to the last one.
    const std::vector<SimClient>& Clients() const { return clients_; }
    const SimClient* Find(std::int32_t id) const;
    // Newcomers due to take the places of clients that left: with the clients, the target size.
    std::size_t Arriving() const { return arrivals_.size(); }
    // A client picked at random, or nullptr when there is none.
    const SimClient* Any(SimRandom& random) const;

  private:
    SimClient MakeClient(std::int64_t connectedMicros);
    void Remove(std::size_t index, std::int64_t nowMicros);

    SimRandom random_;
    ClientIdPool& ids_;
    std::vector<SimClient> clients_;
    std::unordered_map<std::uint16_t, std::size_t> indexById_;
    std::set<std::pair<std::int64_t, std::uint16_t>> departures_;
    std::multiset<std::int64_t> arrivals_;
};

}  // namespace farweave
