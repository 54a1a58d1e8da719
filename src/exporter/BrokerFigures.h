#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pages/AsyncProcessRecord.h"
#include "pages/ClientRecord.h"
#include "pages/PeriodicProcessRecord.h"

namespace farweave {

class ClientListPage;
class PeriodicProcessPage;
class AsyncProcessPage;
struct PeriodicProcessInfo;

// What one answered refresh found on a broker, reduced from its records once, so the HTTP
// threads read values and never a record.
struct BrokerFigures {
    // Client kinds as the broker numbers them, and one for numbers we have no name for.
    static constexpr std::size_t kClientKinds = 6;
    static constexpr std::size_t kOtherKind = kClientKinds - 1;
    enum PeriodicState : std::size_t { kIdle, kRunning, kStopping, kUnknownPeriodic };
    static constexpr std::size_t kPeriodicStates = 4;
    // Asynchronous states 0-4 as the broker numbers them, then "unknown" (no state arrived or
    // a number outside them).
    static constexpr std::size_t kAsyncStates = AsyncProcessRecord::kStateSlots;

    struct Client {
        std::uint32_t id = 0;
        std::size_t kind = 0;
        std::string address;
        std::string user;
        std::uint32_t packetsRead = 0;
        std::uint32_t packetsWritten = 0;
        std::uint32_t bytesRead = 0;
        std::uint32_t bytesWritten = 0;
    };

    struct PeriodicProcess {
        std::string fullPath;                 // UTF-8
        std::optional<std::int64_t> lastRun;  // Unix seconds; none when it never ran
        std::optional<std::int64_t> nextRun;  // none when not scheduled
    };

    std::array<std::uint64_t, kClientKinds> clientsByKind{};
    std::uint64_t packetsRead = 0;
    std::uint64_t packetsWritten = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::vector<Client> clients;  // filled only when asked for: one series per client

    std::array<std::uint64_t, kPeriodicStates> periodicByState{};
    std::uint64_t periodicEnabled = 0;
    std::uint64_t periodicDisabled = 0;  // by its own setting or all at once
    std::vector<PeriodicProcess> periodic;

    std::array<std::uint64_t, kAsyncStates> asyncByState{};
    // The end time of the process longest in Error (when it got there), Unix seconds.
    std::optional<std::int64_t> oldestErrorEnd;

    static BrokerFigures FromRecords(std::span<const ClientRecord> clients,
                                     std::span<const PeriodicProcessRecord> periodic,
                                     std::span<const AsyncProcessRecord> async, bool perClient);
    // The records the pages show (UI thread of the pages' owner).
    static BrokerFigures FromPages(const ClientListPage& clients,
                                   const PeriodicProcessPage& periodic,
                                   const AsyncProcessPage& async, bool perClient);

    static std::size_t KindOf(std::int32_t type);
    static std::string_view KindName(std::size_t kind);
    // Unknown without the information.
    static PeriodicState StateOf(const PeriodicProcessInfo* info);
    static std::string_view PeriodicStateName(std::size_t state);
    static std::size_t AsyncStateOf(std::optional<std::int32_t> state);
    static std::string_view AsyncStateName(std::size_t state);
};

}  // namespace farweave
