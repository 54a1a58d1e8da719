#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/ClientListPage.h"

// The broker of the insight benches: 10,000 clients (or count, up to the 65,535 of the largest
// broker) whose counters grow with step, a third of them named "Billing-...", so a filter for
// "billing" keeps one row in three.
namespace farweave::bench {

constexpr int kClients = 10000;
constexpr int kLargestBroker = 65535;

inline std::vector<ClientRecord> Clients(std::uint32_t step, int count = kClients) {
    std::vector<ClientRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ClientRecord record;
        record.id = static_cast<std::uint32_t>(i + 1);
        record.address = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
                         "." + std::to_string(i % 7);
        record.user = (i % 3 == 0 ? "Billing-" : "orders_") + std::to_string(i);
        record.bytesRead =
            static_cast<std::uint32_t>(i) * 100 + step * static_cast<std::uint32_t>(i);
        record.bytesWritten = static_cast<std::uint32_t>(i) * 50 + step;
        record.packetsRead = static_cast<std::uint32_t>(i) + step;
        record.packetsWritten = static_cast<std::uint32_t>(i) + step / 2;
        record.connectedAt = {2024, 3, 5, 1, 12, static_cast<std::uint16_t>(i % 60), 0, 0};
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace farweave::bench
