#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "pages/ClientIdTable.h"
#include "pages/ClientRecord.h"

namespace farweave {

// Per-client traffic rates from the running counters of two client list refreshes. A client
// seen for the first time has no rate yet; one that left is forgotten. A counter that went
// down (the client reconnected under the same id, the broker restarted) or a new connection
// time starts the client over instead of showing a negative rate or a spike.
class ClientRates {
  public:
    using Clock = std::chrono::steady_clock;

    struct Rates {
        double bytesReadPerSecond = 0.0;
        double bytesWrittenPerSecond = 0.0;
        double packetsReadPerSecond = 0.0;
        double packetsWrittenPerSecond = 0.0;
    };

    struct Totals {
        Rates sum;  // over the clients that have a rate
        std::size_t clientsWithRate = 0;
    };

    // The records of one applied refresh and when it was applied. A later record with an id
    // already seen in the same refresh is ignored. A time that does not advance gives no rates.
    void Update(std::span<const ClientRecord> records, Clock::time_point at);
    // Forgets every client (a new broker, a closed connection).
    void Clear();

    // None for a client not in the last refresh or seen there for the first time.
    std::optional<Rates> For(std::uint32_t clientId) const;
    // Whether the last update gave the client other rates than the one before it (a rate
    // that came or went counts).
    bool Moved(std::uint32_t clientId) const;
    const Totals& Total() const { return totals_; }
    std::size_t TrackedClients() const { return tracked_; }

  private:
    struct Counters {
        std::uint32_t packetsRead = 0;
        std::uint32_t packetsWritten = 0;
        std::uint32_t bytesRead = 0;
        std::uint32_t bytesWritten = 0;
        TimeFields connectedAt;
    };
    // A client's slot counts while its update is the last one; nothing is erased between
    // updates, so a refresh of the largest broker allocates nothing.
    struct Entry {
        Counters counters;
        Rates rates;
        std::uint64_t update = 0;
        bool hasRates = false;
        bool moved = false;
    };

    static Counters CountersOf(const ClientRecord& record);
    static bool Continues(const Counters& before, const Counters& now);
    const Entry* Current(std::uint32_t clientId) const;

    ClientIdTable<Entry> clients_;
    std::uint64_t update_ = 0;  // 0: none yet
    std::size_t tracked_ = 0;
    std::optional<Clock::time_point> last_;
    Totals totals_;
};

}  // namespace farweave
