#include "unit/transport/PacketAllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

}  // namespace

// Kept in a file of its own so the replacement is never inlined next to the library's own
// allocation calls.
void* operator new(std::size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace farweave {

PacketAllocationWatch::PacketAllocationWatch() {
    largest = 0;
    watching = true;
}

PacketAllocationWatch::~PacketAllocationWatch() {
    watching = false;
}

std::size_t PacketAllocationWatch::Largest() const {
    return largest.load();
}

}  // namespace farweave
