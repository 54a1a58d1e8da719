#pragma once

#include <cstdint>
#include <string>

namespace farweave {

// The body of one debug message notification.
struct DebugMessage {
    std::u16string clientName;
    std::int32_t clientId = 0;  // 0: no client
    std::uint32_t level = 0;    // 0 success, 1 info, 2 warning, 3 error, 4 fatal
    std::u16string text;
};

}  // namespace farweave
