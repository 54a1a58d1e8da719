#pragma once

#include <cstdint>
#include <string>

#include "transport/Packet.h"

namespace farweave {

// Reads request fields strictly: unlike the lenient field codecs, a field cut short by the end
// of the body is an error, so a malformed request is told apart from one with zero values.
class RequestReader {
  public:
    // Longest string accepted in a request; a path or name longer than this is malformed.
    static constexpr std::uint32_t kMaxStringLength = 32768;

    explicit RequestReader(Packet& packet);

    bool ReadInt32(std::int32_t& value);
    bool ReadString(std::u16string& text);
    bool Ok() const { return ok_; }

  private:
    bool ReadBytes(std::uint8_t* destination, std::uint32_t n);

    Packet& packet_;
    bool ok_ = true;
};

}  // namespace farweave
