#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/Packet.h"

namespace farweave {

// Cuts a byte stream into whole packets, in whatever pieces the bytes arrive. A bad magic or a
// body longer than kMaxBodyLength spoils the stream for good: nothing after it can be trusted
// to start where a packet starts.
class PacketAssembler {
  public:
    enum class Status { kNeedMore, kPacket, kSpoilt };

    PacketAssembler() { Next(); }

    // Takes bytes until one packet is whole or the bytes run out; `used` says how many it took.
    // After kPacket the packet is Current() until Next().
    Status Feed(const std::uint8_t* data, std::size_t size, std::size_t& used);
    Packet& Current() { return packet_; }
    // Starts on the next packet.
    void Next();
    // Some bytes of a packet that is not yet whole have been taken.
    bool MidPacket() const { return !spoilt_ && (piece_ > 0 || filled_ > 0); }
    bool Spoilt() const { return spoilt_; }

  private:
    Packet packet_;
    std::uint32_t piece_ = 0;   // the packet piece being filled: 0 the header, then body blocks
    std::uint32_t filled_ = 0;  // bytes of that piece already there
    std::uint32_t bodyLeft_ = 0;
    bool spoilt_ = false;
};

}  // namespace farweave
