#pragma once

#include <cstddef>

namespace farweave {

// The largest single allocation made while a watch is open, so a test can show that a length
// taken from the wire does not turn into an allocation of that size. It replaces the global
// operator new of the test program; outside a watch it only forwards to malloc.
class PacketAllocationWatch {
  public:
    PacketAllocationWatch();
    ~PacketAllocationWatch();
    PacketAllocationWatch(const PacketAllocationWatch&) = delete;
    PacketAllocationWatch& operator=(const PacketAllocationWatch&) = delete;

    std::size_t Largest() const;
};

}  // namespace farweave
