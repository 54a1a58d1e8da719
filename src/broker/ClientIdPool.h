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

    ClientIdPool();

    // The next free number after the last one given out, wrapping; -1 when all are taken.
    std::int32_t Allocate();
    void Release(std::int32_t id);
    bool InUse(std::int32_t id) const;
    std::size_t Count() const { return count_; }

  private:
    std::vector<bool> used_;
    std::int32_t cursor_ = 0;
    std::size_t count_ = 0;
};

}  // namespace farweave
