#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transport/Packet.h"
#include "transport/PacketHeader.h"

namespace farweave::fuzz {

// The replies of one refresh cut out of a fuzz input: each is a 20-byte header and as much of
// the body its bodyLength claims as the input still holds. The header's length is made to
// match the body taken, so an input whose bytes were inserted or removed still frames its
// packets instead of failing at the first one; the framing itself is PacketStreamFuzzer's job.
class PacketSequence {
  public:
    PacketSequence(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // False once the input holds no further header.
    bool Next(Packet& packet) {
        if (size_ - offset_ < PacketHeader::kSize) {
            offset_ = size_;
            return false;
        }
        const std::uint8_t* header = data_ + offset_;
        offset_ += PacketHeader::kSize;
        std::uint32_t claimed = std::uint32_t{header[8]} | std::uint32_t{header[9]} << 8 |
                                std::uint32_t{header[10]} << 16 | std::uint32_t{header[11]} << 24;
        std::size_t length = std::min<std::size_t>(claimed, size_ - offset_);
        MakePacket(header, data_ + offset_, length, packet);
        offset_ += length;
        return true;
    }

    // A loading packet with the given header (its length field replaced) and body.
    static void MakePacket(const std::uint8_t* header, const std::uint8_t* body, std::size_t length,
                           Packet& packet) {
        packet.Reset();
        packet.Write(body, static_cast<std::uint32_t>(length));
        std::uint8_t* bytes = packet.Piece(0).first;
        std::memcpy(bytes, header, PacketHeader::kBodyLengthOffset);
        std::memcpy(bytes + PacketHeader::kBodyLengthOffset + 4,
                    header + PacketHeader::kBodyLengthOffset + 4,
                    PacketHeader::kSize - PacketHeader::kBodyLengthOffset - 4);
        packet.BeginRead();
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace farweave::fuzz
