#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace farweave {

// A value per client id, looked up without hashing: the ids the broker hands out are 16 bits,
// so a flat array of at most 65,536 slots holds them all, grown to the highest id seen. An id
// past 16 bits (none comes from the wire) goes to a map, so no id can make the array huge.
template <typename T>
class ClientIdTable {
  public:
    static constexpr std::uint32_t kFlatIds = 0x10000;

    // The slot of an id, made with a default value when it has none yet.
    T& operator[](std::uint32_t id) {
        if (id < kFlatIds) {
            if (id >= flat_.size()) {
                flat_.resize(static_cast<std::size_t>(id) + 1);
            }
            return flat_[id];
        }
        return far_[id];
    }
    // The slot of an id; null for one that has none yet.
    const T* Find(std::uint32_t id) const {
        if (id < kFlatIds) {
            return id < flat_.size() ? &flat_[id] : nullptr;
        }
        auto found = far_.find(id);
        return found != far_.end() ? &found->second : nullptr;
    }
    void Clear() {
        flat_.clear();
        far_.clear();
    }

  private:
    std::vector<T> flat_;
    std::unordered_map<std::uint32_t, T> far_;
};

}  // namespace farweave
