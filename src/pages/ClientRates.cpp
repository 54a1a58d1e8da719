#include "pages/ClientRates.h"

namespace farweave {

namespace {

bool SameTime(const TimeFields& a, const TimeFields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.milliseconds == b.milliseconds;
}

double PerSecond(std::uint32_t before, std::uint32_t now, double seconds) {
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
    const bool advanced = last_ && at > *last_;
    const double seconds = advanced ? std::chrono::duration<double>(at - *last_).count() : 0.0;
    next_.clear();
    next_.reserve(records.size());
    totals_ = {};
    for (const ClientRecord& record : records) {
        auto [slot, inserted] = next_.try_emplace(record.id);
        if (!inserted) {
            continue;
        }
        Entry& entry = slot->second;
        entry.counters = CountersOf(record);
        auto previous = clients_.find(record.id);
        if (!advanced || previous == clients_.end() ||
            !Continues(previous->second.counters, entry.counters)) {
            continue;
        }
        const Counters& before = previous->second.counters;
        const Counters& now = entry.counters;
        Rates rates{PerSecond(before.bytesRead, now.bytesRead, seconds),
                    PerSecond(before.bytesWritten, now.bytesWritten, seconds),
                    PerSecond(before.packetsRead, now.packetsRead, seconds),
                    PerSecond(before.packetsWritten, now.packetsWritten, seconds)};
        entry.rates = rates;
        totals_.sum.bytesReadPerSecond += rates.bytesReadPerSecond;
        totals_.sum.bytesWrittenPerSecond += rates.bytesWrittenPerSecond;
        totals_.sum.packetsReadPerSecond += rates.packetsReadPerSecond;
        totals_.sum.packetsWrittenPerSecond += rates.packetsWrittenPerSecond;
        ++totals_.clientsWithRate;
    }
    clients_.swap(next_);
    // Counters and time stay a pair, so a clock that stood still or went back only restarts.
    last_ = at;
}

void ClientRates::Clear() {
    clients_.clear();
    next_.clear();
    last_.reset();
    totals_ = {};
}

std::optional<ClientRates::Rates> ClientRates::For(std::uint32_t clientId) const {
    auto found = clients_.find(clientId);
    return found != clients_.end() ? found->second.rates : std::nullopt;
}

}  // namespace farweave
