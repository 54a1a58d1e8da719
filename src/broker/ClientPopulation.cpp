/*
 * Keeps the simulated broker clients in a vector with an id-to-index map, plus two time-ordered
 * queues: departures keyed by leave time and id, and the arrival times of newcomers. Populate
 * seeds the vector with clients of random age. AdvanceTo then replays due departures and arrivals
 * in time order. Each Remove, whether from a timed departure, Disconnect or MakeRoom, returns the
 * id to the shared ClientIdPool and queues one arrival up to 30 s later. Every field is drawn from
 * one seeded generator, so the same seed and the same calls give the same population.
 */
#include "broker/ClientPopulation.h"

#include <algorithm>
#include <array>
#include <string>

#include "broker/SimClock.h"

namespace farweave {

namespace {

// Mean of the exponential lifetime in seconds; MakeClient adds one fixed second on top.
constexpr double kMeanLifetimeSeconds = 20.0 * 60.0;
constexpr std::int64_t kLongestArrivalDelay = 30 * kSimSecond;

// Widens each char to a char16_t, which is correct only for ASCII text such as the digits and
// dotted addresses it is given here.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

const std::array<const char16_t*, 24> kUserNames = {
    u"jsmith",      u"akowalski",      u"mbauer",      u"lnguyen",    u"rgarcia", u"schen",
    u"dpetrov",     u"okafor",         u"hsato",       u"elindqvist", u"pdubois", u"kwright",
    u"ftorres",     u"mrossi",         u"ajensen",     u"bmurphy",    u"cvargas", u"ynakamura",
    u"j\u00FCrgen", u"fran\u00E7oise", u"svc_billing", u"svc_import", u"ops",     u"nightshift"};

// The list page keeps 63 bytes of a user name and cannot show a character outside the
// system code page; a few clients carry such names so that both paths get exercised.
const std::array<const char16_t*, 2> kUnusualUserNames = {
    u"svc-warehouse-replenishment-forecast-import-scheduler-eu-west-2", u"\u0141ukasz"};

}  // namespace

ClientPopulation::ClientPopulation(std::uint64_t seed, ClientIdPool& ids)
    : random_(seed), ids_(ids) {}

SimClient ClientPopulation::MakeClient(std::int64_t connectedMicros) {
    SimClient client;
    const std::int32_t id = ids_.Allocate();
    // A negative id from the pool becomes 0, and Populate takes 0 as the signal to stop filling.
    client.id = static_cast<std::uint16_t>(id < 0 ? 0 : id);
    static const std::uint32_t kTypeWeights[5] = {70, 2, 10, 8, 10};
    client.type = static_cast<std::int32_t>(random_.Weighted(kTypeWeights, 5));
    client.address = Ascii("10." + std::to_string(random_.Between(0, 40)) + "." +
                           std::to_string(random_.Between(0, 255)) + "." +
                           std::to_string(random_.Between(1, 254)));
    if (random_.Chance(0.002)) {
        client.user = random_.Pick(kUnusualUserNames);
    } else {
        client.user = random_.Pick(kUserNames);
        if (random_.Chance(0.3)) {
            client.user += Ascii(std::to_string(random_.Between(1, 99)));
        }
    }
    client.connectedMicros = connectedMicros;
    // A client with kNever stays until Disconnect or MakeRoom removes it and never gets a
    // departures_ entry; every other client stays at least one second.
    client.leavesMicros =
        random_.Chance(0.3)
            ? SimClient::kNever
            : connectedMicros + kSimSecond +
                  static_cast<std::int64_t>(random_.Exponential(kMeanLifetimeSeconds) * kSimSecond);
    // Packets per 1000 s, bytes per packet and a rare lock: enough spread to sort on.
    const std::uint32_t readRate = static_cast<std::uint32_t>(random_.Between(50, 20000));
    const std::uint32_t writeRate = static_cast<std::uint32_t>(random_.Between(50, 20000));
    const std::uint32_t readSize = static_cast<std::uint32_t>(random_.Between(24, 600));
    const std::uint32_t writeSize = static_cast<std::uint32_t>(random_.Between(24, 2400));
    // Byte rates are packet rates times bytes per packet: at most 20000 * 2400 = 48,000,000, well
    // within 32 bits.
    client.ratesPerKilosecond = {readRate, writeRate, readRate * readSize, writeRate * writeSize,
                                 static_cast<std::uint32_t>(random_.Between(0, 40))};
    if (random_.Chance(0.01)) {
        // Long-running service clients whose byte counters have passed 2^31.
        client.baseCounters[SimClient::kBytesRead] = 0x80000000u + random_.Below(0x1000000u);
        client.baseCounters[SimClient::kBytesWritten] = 0x90000000u + random_.Below(0x1000000u);
    }
    static const std::uint32_t kVersionWeights[3] = {1, 1, 2};
    client.legacyVersion = static_cast<std::uint8_t>(random_.Weighted(kVersionWeights, 3));
    return client;
}

void ClientPopulation::Populate(int count, std::int64_t nowMicros) {
    clients_.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Connection times spread over the last eight hours, so many drawn lifetimes will already
        // have run out; the check below handles those.
        const std::int64_t age = random_.Between(0, 8 * 3600 * kSimSecond);
        SimClient client = MakeClient(nowMicros - age);
        if (client.id == 0) {
            break;
        }
        // Example: a client connected 2 h ago with a 30 min lifetime would have left 1.5 h ago, so
        // it gets a leave time 1 to 600 s from now. Without this, the first AdvanceTo would remove
        // a large share of the population at once.
        if (client.leavesMicros != SimClient::kNever && client.leavesMicros <= nowMicros) {
            // Drawn to have left already: it leaves soon instead.
            client.leavesMicros = nowMicros + random_.Between(kSimSecond, 600 * kSimSecond);
        }
        if (client.leavesMicros != SimClient::kNever) {
            departures_.emplace(client.leavesMicros, client.id);
        }
        indexById_.emplace(client.id, clients_.size());
        clients_.push_back(std::move(client));
    }
}

void ClientPopulation::Remove(std::size_t index, std::int64_t nowMicros) {
    // The reference is read only before any element moves; after the swap below it would name
    // another client.
    const SimClient& client = clients_[index];
    if (client.leavesMicros != SimClient::kNever) {
        departures_.erase({client.leavesMicros, client.id});
    }
    ids_.Release(client.id);
    // The id is erased before the swap so that, when the removed client is the last element, no
    // stale mapping is left behind.
    indexById_.erase(client.id);
    // The last client takes the place, so a departure costs the same at any size.
    if (index + 1 != clients_.size()) {
        clients_[index] = std::move(clients_.back());
        indexById_[clients_[index].id] = index;
    }
    clients_.pop_back();
    // Every removal queues one newcomer, whatever caused it.
    arrivals_.insert(nowMicros + random_.Between(0, kLongestArrivalDelay));
}

void ClientPopulation::AdvanceTo(std::int64_t nowMicros) {
    for (;;) {
        const std::int64_t nextDeparture =
            departures_.empty() ? SimClient::kNever : departures_.begin()->first;
        const std::int64_t nextArrival = arrivals_.empty() ? SimClient::kNever : *arrivals_.begin();
        const std::int64_t next = std::min(nextDeparture, nextArrival);
        if (next == SimClient::kNever || next > nowMicros) {
            return;
        }
        // On a tie the departure goes first, so its number is back in the pool before the newcomer
        // asks for one.
        if (nextDeparture <= nextArrival) {
            const auto it = indexById_.find(departures_.begin()->second);
            // A departure whose id no longer maps to a client is dropped, and the loop goes on.
            if (it == indexById_.end()) {
                departures_.erase(departures_.begin());
                continue;
            }
            // Remove queues a newcomer at the departure time plus a delay; if that falls at or
            // before nowMicros, this same loop handles it.
            Remove(it->second, nextDeparture);
        } else {
            arrivals_.erase(arrivals_.begin());
            if (ids_.Count() >= ClientIdPool::kSize) {
                // Monitors hold the free numbers: the newcomer tries again later, after now so
                // that a long step does not spin on it.
                arrivals_.insert(nowMicros + random_.Between(kSimSecond, kLongestArrivalDelay));
                continue;
            }
            // The newcomer connects at its scheduled time, not at nowMicros, so its own departure
            // may fall inside this step and is then run by a later pass of the loop.
            SimClient client = MakeClient(nextArrival);
            if (client.leavesMicros != SimClient::kNever) {
                departures_.emplace(client.leavesMicros, client.id);
            }
            indexById_.emplace(client.id, clients_.size());
            clients_.push_back(std::move(client));
        }
    }
}

bool ClientPopulation::Disconnect(std::int32_t id, std::int64_t nowMicros) {
    const auto it = indexById_.find(static_cast<std::uint16_t>(id));
    // Ids outside the pool's range, and unknown ids, give false and change nothing.
    if (id < ClientIdPool::kFirst || id > ClientIdPool::kLast || it == indexById_.end()) {
        return false;
    }
    Remove(it->second, nowMicros);
    return true;
}

bool ClientPopulation::MakeRoom(std::int64_t nowMicros) {
    if (clients_.empty()) {
        return false;
    }
    // When no departure is due, or the first one's id is unknown, the last element of clients_
    // goes.
    std::size_t index = clients_.size() - 1;
    if (!departures_.empty()) {
        if (const auto it = indexById_.find(departures_.begin()->second); it != indexById_.end()) {
            index = it->second;
        }
    }
    Remove(index, nowMicros);
    return true;
}

const SimClient* ClientPopulation::Find(std::int32_t id) const {
    if (id < ClientIdPool::kFirst || id > ClientIdPool::kLast) {
        return nullptr;
    }
    const auto it = indexById_.find(static_cast<std::uint16_t>(id));
    return it == indexById_.end() ? nullptr : &clients_[it->second];
}

// Draws from the caller's generator, so picking a client leaves random_ and the population's own
// draws unchanged.
const SimClient* ClientPopulation::Any(SimRandom& random) const {
    if (clients_.empty()) {
        return nullptr;
    }
    return &clients_[random.Below(static_cast<std::uint32_t>(clients_.size()))];
}

}  // namespace farweave
