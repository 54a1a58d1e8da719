#include "broker/ClientIdPool.h"

namespace farweave {

ClientIdPool::ClientIdPool() : used_(kLast + 1, false) {}

std::int32_t ClientIdPool::Allocate() {
    if (count_ >= static_cast<std::size_t>(kLast - kFirst + 1)) {
        return -1;
    }
    std::int32_t id = cursor_;
    for (;;) {
        id = id >= kLast ? kFirst : id + 1;
        if (!used_[static_cast<std::size_t>(id)]) {
            break;
        }
    }
    used_[static_cast<std::size_t>(id)] = true;
    ++count_;
    cursor_ = id;
    return id;
}

void ClientIdPool::Release(std::int32_t id) {
    if (InUse(id)) {
        used_[static_cast<std::size_t>(id)] = false;
        --count_;
    }
}

bool ClientIdPool::InUse(std::int32_t id) const {
    return id >= kFirst && id <= kLast && used_[static_cast<std::size_t>(id)];
}

}  // namespace farweave
