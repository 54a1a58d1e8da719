#pragma once

#include <cstdint>
#include <string>

#include "pages/ReplyReader.h"
#include "values/DateTime.h"

namespace farweave {

// One client connected to the broker, as the client list keeps it.
struct ClientRecord {
    // Room for 63 bytes of text and the terminating zero of the broker's record.
    static constexpr std::size_t kMaxTextBytes = 63;

    enum Type : std::int32_t {
        kUser = 0,
        kServerMonitor = 1,
        kLogViewer = 2,
        kMessageTypeImporter = 3,
        kComClient = 4,
    };

    std::uint32_t id = 0;  // 0-65535: it arrives as 16 bits
    std::int32_t type = kUser;
    std::string address;  // UTF-8, at most kMaxTextBytes
    std::string user;     // UTF-8, at most kMaxTextBytes
    std::uint32_t packetsRead = 0;
    std::uint32_t packetsWritten = 0;
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesWritten = 0;
    std::uint32_t locks = 0;
    TimeFields connectedAt;  // UTC; all zero when the broker sent none

    // Reads one versioned record. A record without a type keeps previousType. False when the
    // body ended inside the record; record is then not to be used.
    static bool Read(ReplyReader& reader, std::int32_t previousType, ClientRecord& record);
};

}  // namespace farweave
