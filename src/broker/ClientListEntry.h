#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace farweave {

// One record of a client list reply, from a simulated client or a real monitor session.
struct ClientListEntry {
    std::uint16_t id = 0;
    std::int32_t type = 0;
    std::u16string address;
    std::u16string user;
    // packets read, packets written, bytes read, bytes written, locks
    std::array<std::uint32_t, 5> counters{};
    std::int64_t connectedMicros = 0;
    std::uint8_t version = 2;
};

}  // namespace farweave
