#pragma once

#include <cstdint>
#include <vector>

namespace farweave {

// What a peer sent, byte for byte: a 4-byte greeting or one whole packet.
struct ReceivedRequest {
    std::uint64_t connection = 0;  // the simulator's number for the connection
    std::int32_t session = 0;      // the session the connection belonged to then; 0 for none
    bool greeting = false;
    std::vector<std::uint8_t> bytes;
};

}  // namespace farweave
