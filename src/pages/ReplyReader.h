#pragma once

#include <cstdint>

#include "transport/ByteStream.h"
#include "transport/Packet.h"

namespace farweave {

// Reads a reply body through the field codecs and notes whether any field ran past the end of
// the body. The codecs zero-fill what is missing; a page must not take such a field for data.
class ReplyReader : public ByteStream {
  public:
    explicit ReplyReader(Packet& reply) : reply_(reply) {}

    std::uint32_t Read(void* destination, std::uint32_t n) override;
    std::uint32_t Write(const void* /*source*/, std::uint32_t /*n*/) override { return 0; }
    bool IsLoading() const override { return true; }
    bool IsStoring() const override { return false; }

    // True once a read delivered fewer bytes than it asked for.
    bool RanShort() const { return ranShort_; }
    std::uint32_t RemainingBytes() const { return reply_.RemainingBytes(); }
    bool AtEnd() const { return reply_.AtEnd(); }

  private:
    Packet& reply_;
    bool ranShort_ = false;
};

}  // namespace farweave
