#pragma once

#include <array>
#include <cstdint>

namespace farweave {

// The 20 bytes in front of every packet, kept as wire bytes so they can be sent and received
// straight from here. Every integer is little-endian.
struct PacketHeader {
    static constexpr std::uint32_t kSize = 20;
    static constexpr std::uint32_t kMagicOffset = 0;
    static constexpr std::uint32_t kClientIdOffset = 4;
    static constexpr std::uint32_t kBodyLengthOffset = 8;
    static constexpr std::uint32_t kMessageTypeOffset = 12;
    static constexpr std::uint32_t kSubTypeOffset = 14;
    static constexpr std::uint32_t kReservedOffset = 16;

    std::array<std::uint8_t, kSize> bytes{};
};

}  // namespace farweave
