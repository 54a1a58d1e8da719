#pragma once

#include <cstdint>
#include <string>

#include "broker/SentTally.h"

namespace farweave {

// One monitor session as the simulator saw it, while it lasts and after it ended: which of the
// simulator's addresses it came in on, and the numbered debug messages it was sent.
struct SessionRecord {
    std::uint64_t serial = 0;  // counts sessions from 1; client ids are reused, these are not
    std::int32_t clientId = 0;
    std::string localAddress;
    bool open = true;
    SentTally sent;
    std::uint64_t dropped = 0;  // debug messages dropped for a slow peer
};

}  // namespace farweave
