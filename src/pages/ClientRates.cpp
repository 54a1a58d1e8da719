/*
 * Turns the running counters of successive client list refreshes into per-second rates for each
 * client id. Update stamps each listed client's Entry with a running update number. An entry
 * counts as current only while its stamp equals update_, so a client absent from the latest
 * refresh drops out of For and Moved without being erased. A rate is computed only when the entry
 * was current in the previous update, time advanced and Continues accepts the counter pair. Totals
 * are rebuilt from nothing on every Update, and Clear sets the stamp back to 0.
 */
#include "pages/ClientRates.h"

namespace farweave {

namespace {

bool SameTime(const TimeFields& a, const TimeFields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.milliseconds == b.milliseconds;
}

bool SameRates(const ClientRates::Rates& a, const ClientRates::Rates& b) {
    return a.bytesReadPerSecond == b.bytesReadPerSecond &&
           a.bytesWrittenPerSecond == b.bytesWrittenPerSecond &&
           a.packetsReadPerSecond == b.packetsReadPerSecond &&
           a.packetsWrittenPerSecond == b.packetsWrittenPerSecond;
}

double PerSecond(std::uint32_t before, std::uint32_t now, double seconds) {
    // Continues has already required now >= before, so the unsigned difference does not wrap.
    // Example: 1000 then 4000 bytes over 1.5 seconds gives 2000 bytes per second.
    return static_cast<double>(now - before) / seconds;
}

}  // namespace

ClientRates::Counters ClientRates::CountersOf(const ClientRecord& record) {
    return {record.packetsRead, record.packetsWritten, record.bytesRead, record.bytesWritten,
            record.connectedAt};
}

bool ClientRates::Continues(const Counters& before, const Counters& now) {
    // Counters only grow while a connection lasts; anything else is a new connection.
    return now.packetsRead >= before.packetsRead && now.packetsWritten >= before.packetsWritten &&
           now.bytesRead >= before.bytesRead && now.bytesWritten >= before.bytesWritten &&
           SameTime(before.connectedAt, now.connectedAt);
}

void ClientRates::Update(std::span<const ClientRecord> records, Clock::time_point at) {
    // advanced is false on the first update and when the clock did not move forward, which also
    // keeps seconds from reaching PerSecond as zero or negative.
    const bool advanced = last_ && at > *last_;
    const double seconds = advanced ? std::chrono::duration<double>(at - *last_).count() : 0.0;
    const std::uint64_t previous = update_;
    const std::uint64_t current = update_ + 1;
    totals_ = {};
    tracked_ = 0;
    for (const ClientRecord& record : records) {
        Entry& entry = clients_[record.id];
        if (entry.update == current) {
            continue;  // listed twice: the first counts
        }
        // known needs the slot's stamp to be exactly the previous update, so a client missing from
        // one refresh loses its baseline and has no rate on the refresh it returns. On the first
        // update previous is 0, and no slot is known.
        const bool known = previous != 0 && entry.update == previous;
        const bool hadRates = known && entry.hasRates;
        // The rates and hasRates from before this update are captured here, because moved is
        // decided after they are overwritten.
        const Rates before = entry.rates;
        const Counters now = CountersOf(record);
        entry.update = current;
        ++tracked_;
        entry.hasRates = advanced && known && Continues(entry.counters, now);
        if (entry.hasRates) {
            const Counters& was = entry.counters;
            entry.rates = {PerSecond(was.bytesRead, now.bytesRead, seconds),
                           PerSecond(was.bytesWritten, now.bytesWritten, seconds),
                           PerSecond(was.packetsRead, now.packetsRead, seconds),
                           PerSecond(was.packetsWritten, now.packetsWritten, seconds)};
            totals_.sum.bytesReadPerSecond += entry.rates.bytesReadPerSecond;
            totals_.sum.bytesWrittenPerSecond += entry.rates.bytesWrittenPerSecond;
            totals_.sum.packetsReadPerSecond += entry.rates.packetsReadPerSecond;
            totals_.sum.packetsWrittenPerSecond += entry.rates.packetsWrittenPerSecond;
            ++totals_.clientsWithRate;
        } else {
            entry.rates = {};
        }
        // A rate that appears or disappears counts as moved, as does any of the four values
        // differing from the last update.
        entry.moved =
            hadRates != entry.hasRates || (entry.hasRates && !SameRates(before, entry.rates));
        entry.counters = now;
    }
    update_ = current;
    // Counters and time stay a pair, so a clock that stood still or went back only restarts.
    last_ = at;
}

void ClientRates::Clear() {
    clients_.Clear();
    update_ = 0;
    tracked_ = 0;
    last_.reset();
    totals_ = {};
}

const ClientRates::Entry* ClientRates::Current(std::uint32_t clientId) const {
    const Entry* entry = clients_.Find(clientId);
    // update_ 0 (no update yet, or just cleared) reports nothing, even for slots that are still
    // stored.
    return entry != nullptr && update_ != 0 && entry->update == update_ ? entry : nullptr;
}

std::optional<ClientRates::Rates> ClientRates::For(std::uint32_t clientId) const {
    const Entry* entry = Current(clientId);
    return entry != nullptr && entry->hasRates ? std::optional<Rates>(entry->rates) : std::nullopt;
}

bool ClientRates::Moved(std::uint32_t clientId) const {
    const Entry* entry = Current(clientId);
    return entry != nullptr && entry->moved;
}

}  // namespace farweave
