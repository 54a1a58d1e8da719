#pragma once

#include <cstdint>

namespace farweave {

// The simulator keeps its times in microseconds.
inline constexpr std::int64_t kSimSecond = 1000000;

}  // namespace farweave
