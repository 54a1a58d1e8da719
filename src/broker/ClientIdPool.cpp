/*
 * Hands out client numbers from a bitmap, one bit per number in 64-bit words. Allocate searches
 * forward from the last number given out and wraps to kFirst, so a released number is reused only
 * once the search comes round to it again.
 */
#include "broker/ClientIdPool.h"

#include <bit>

namespace farweave {

namespace {

constexpr std::size_t kWordBits = 64;

}  // namespace

ClientIdPool::ClientIdPool() : used_((kLast + kWordBits) / kWordBits, 0) {
    // Numbers outside 1..kLast count as taken, so a search never returns them.
    used_.front() |= 1u;
}

std::int32_t ClientIdPool::FreeFrom(std::int32_t id) const {
    if (id > kLast) {
        return -1;
    }
    std::size_t word = static_cast<std::size_t>(id) / kWordBits;
    // Clears the bits below id within its word: for id 70 that is word 1, shift 6, so numbers 64
    // to 69 are skipped.
    std::uint64_t free =
        ~used_[word] & (~std::uint64_t{0} << (static_cast<std::size_t>(id) % kWordBits));
    while (free == 0) {
        if (++word == used_.size()) {
            return -1;
        }
        free = ~used_[word];
    }
    const std::size_t found = word * kWordBits + static_cast<std::size_t>(std::countr_zero(free));
    return found > static_cast<std::size_t>(kLast) ? -1 : static_cast<std::int32_t>(found);
}

std::int32_t ClientIdPool::Allocate() {
    if (count_ >= kSize) {
        return -1;
    }
    // With count_ below kSize a free number exists, so when the search after cursor_ fails (from
    // cursor_ 65535 it asks for 65536), the wrapped search from kFirst finds one.
    std::int32_t id = FreeFrom(cursor_ + 1);
    if (id < 0) {
        id = FreeFrom(kFirst);
    }
    used_[static_cast<std::size_t>(id) / kWordBits] |=
        std::uint64_t{1} << (static_cast<std::size_t>(id) % kWordBits);
    ++count_;
    cursor_ = id;
    return id;
}

void ClientIdPool::Release(std::int32_t id) {
    // Numbers not in use or out of range are ignored, so a second Release leaves count_ unchanged.
    if (InUse(id)) {
        used_[static_cast<std::size_t>(id) / kWordBits] &=
            ~(std::uint64_t{1} << (static_cast<std::size_t>(id) % kWordBits));
        --count_;
    }
}

bool ClientIdPool::InUse(std::int32_t id) const {
    return id >= kFirst && id <= kLast &&
           (used_[static_cast<std::size_t>(id) / kWordBits] >>
                (static_cast<std::size_t>(id) % kWordBits) &
            1u) != 0;
}

}  // namespace farweave
