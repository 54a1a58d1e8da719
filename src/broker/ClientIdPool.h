#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace farweave {

// Client numbers travel as 16 bits in the client list, so simulated clients and real monitor
// sessions share the numbers 1 to 65535. 0 stays free: it means "no client" in a debug message.
class ClientIdPool {
  public:
    static constexpr std::int32_t kFirst = 1;
    static constexpr std::int32_t kLast = 65535;
    static constexpr std::size_t kSize = kLast - kFirst + 1;

    ClientIdPool();

    // The next free number after the last one given out, wrapping; -1 when all are taken.
    std::int32_t Allocate();
    void Release(std::int32_t id);
    bool InUse(std::int32_t id) const;
    std::size_t Count() const { return count_; }

  private:
    // The first free number from id on, up to kLast; -1 when there is none.
    std::int32_t FreeFrom(std::int32_t id) const;

    // One bit per number, so a nearly full pool finds its free numbers a word at a time.
    std::vector<std::uint64_t> used_;
    std::int32_t cursor_ = 0;
    std::size_t count_ = 0;
};

}  // namespace farweave
