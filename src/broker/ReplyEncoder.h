#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "broker/ClientListEntry.h"
#include "broker/DebugMessage.h"
#include "broker/FaultSettings.h"
#include "broker/SimAsyncProcess.h"
#include "broker/SimPeriodicProcess.h"
#include "transport/MessageTypes.h"
#include "transport/Packet.h"
#include "values/DateTime.h"

namespace farweave {

// Builds the bytes of every packet the broker sends, in the encodings the current faults ask
// for (magic, string and time tags, record versions).
class ReplyEncoder {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // The answer to a request the broker does not serve; no requester accepts it.
    static constexpr std::uint16_t kSubTypeRejected = 0xFFFF;

    explicit ReplyEncoder(const FaultSettings& faults);

    // versionText nullptr: a welcome without body.
    Bytes Welcome(std::int32_t clientId, const std::u16string* versionText) const;
    Bytes Bare(std::uint16_t messageType, std::uint16_t subType = 0,
               std::int32_t clientId = 0) const;
    Bytes ClientList(std::uint16_t messageType, const std::vector<ClientListEntry>& entries) const;
    Bytes PeriodicList(std::uint16_t messageType,
                       const std::vector<SimPeriodicProcess>& processes) const;
    Bytes PeriodicInfo(std::uint16_t messageType, const SimPeriodicProcess& process,
                       std::uint32_t flags) const;
    Bytes AsyncIdList(std::uint16_t messageType,
                      const std::map<std::int32_t, SimAsyncProcess>& processes) const;
    Bytes Int32Reply(std::uint16_t messageType, std::int32_t value) const;
    Bytes StringReply(std::uint16_t messageType, const std::u16string& text) const;
    Bytes TimeReply(std::uint16_t messageType, std::int64_t micros) const;
    Bytes Notification(const DebugMessage& message) const;

    // The same packet spoilt as the fault says.
    static Bytes Spoil(FrameFault fault, const Bytes& packet);
    static Bytes Flatten(const Packet& packet);
    // World microseconds to a DateTime; 0 is the DateTime 0.0 ("never").
    static DateTime ToDateTime(std::int64_t micros);

  private:
    void Start(Packet& packet, std::uint16_t messageType, std::uint16_t subType,
               std::int32_t clientId = 0) const;
    void Text(Packet& packet, const std::u16string& text) const;
    void Time(Packet& packet, std::int64_t micros) const;
    void Interval(Packet& packet, std::int64_t micros) const;

    FaultSettings faults_;
};

}  // namespace farweave
