#pragma once

#include <cstdint>

// The values of messageType and subType that the protocol uses, for both of its sides: the
// monitor's requests, the broker's replies and notifications. Each value is named here once.
namespace farweave::protocol {

// messageType of a request.
inline constexpr std::uint16_t kClientListRequest = 3;
inline constexpr std::uint16_t kProcessRequest = 7;  // the operation is the subType
inline constexpr std::uint16_t kDisconnectRequest = 30;

// messageType of the first packet of a session.
inline constexpr std::uint16_t kThreadFailed = 11;  // the broker refused the connection
inline constexpr std::uint16_t kWelcome = 15;       // its header carries the clientId
inline constexpr std::uint16_t kLogonDenied = 29;

// messageType of a notification.
inline constexpr std::uint16_t kSessionEnded = 30;
inline constexpr std::uint16_t kDebugMessage = 44;

// subType of a reply.
inline constexpr std::uint16_t kClientListReply = 4;
inline constexpr std::uint16_t kProcessReply = 11;  // success of a kProcessRequest

// subType of a kProcessRequest: the operations on periodic processes...
inline constexpr std::uint16_t kPeriodicOperation = 72;
inline constexpr std::uint16_t kPeriodicInfo = 89;
inline constexpr std::uint16_t kPeriodicList = 99;
// ...and on asynchronous processes.
inline constexpr std::uint16_t kAsyncObject = 135;
inline constexpr std::uint16_t kAsyncOperation = 136;
inline constexpr std::uint16_t kAsyncState = 137;
inline constexpr std::uint16_t kAsyncReturnValue = 139;
inline constexpr std::uint16_t kAsyncMessage = 140;
inline constexpr std::uint16_t kAsyncStartTime = 141;
inline constexpr std::uint16_t kAsyncEndTime = 142;
inline constexpr std::uint16_t kAsyncIdList = 144;
inline constexpr std::uint16_t kAsyncStop = 145;

}  // namespace farweave::protocol
