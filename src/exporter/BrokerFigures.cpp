/*
 * Turns client, periodic process and asynchronous process records into counts and totals for
 * export. FromPages copies each page's row records into vectors and passes them, with the client
 * records, to FromRecords, which makes one pass over each list. Clients are counted by kind and
 * their packet and byte counters summed, with one entry per client only when perClient is set.
 * Periodic processes are counted by state and by enablement and listed with path and run times.
 * Asynchronous records are counted by state, and the earliest end of an error record is kept. The
 * name lookups map an out-of-range index to a fallback name.
 */
#include "exporter/BrokerFigures.h"

#include <cmath>

#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessInfo.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {

namespace {

// Name tables indexed by the slot numbers that KindOf, StateOf and AsyncStateOf return.
constexpr std::array<std::string_view, BrokerFigures::kClientKinds> kKindNames = {
    "user", "server_monitor", "log_viewer", "message_type_importer", "com_client", "other"};
constexpr std::array<std::string_view, BrokerFigures::kPeriodicStates> kPeriodicStateNames = {
    "idle", "running", "stopping", "unknown"};
constexpr std::array<std::string_view, BrokerFigures::kAsyncStates> kAsyncStateNames = {
    "undefined", "waiting", "running", "complete", "error", "unknown"};

// Either flag counts as disabled: the process's own or the one for all processes.
bool IsDisabled(const PeriodicProcessInfo& info) {
    return info.Has(PeriodicProcessInfo::kDisabled) || info.Has(PeriodicProcessInfo::kAllDisabled);
}

}  // namespace

std::size_t BrokerFigures::KindOf(std::int32_t type) {
    // Types from 0 up to but not including kOtherKind keep their number; negatives and anything
    // higher share kOtherKind, so -1 maps to kOtherKind.
    return type >= 0 && static_cast<std::size_t>(type) < kOtherKind ? static_cast<std::size_t>(type)
                                                                    : kOtherKind;
}

std::string_view BrokerFigures::KindName(std::size_t kind) {
    return kKindNames[kind < kClientKinds ? kind : kOtherKind];
}

BrokerFigures::PeriodicState BrokerFigures::StateOf(const PeriodicProcessInfo* info) {
    using I = PeriodicProcessInfo;
    // A null info is unknown. A stop request or stopping is tested before running, so a running
    // process that is being stopped counts as stopping.
    if (info == nullptr) {
        return kUnknownPeriodic;
    }
    if (info->Has(I::kStopRequested) || info->Has(I::kStopping)) {
        return kStopping;
    }
    return info->Has(I::kRunning) ? kRunning : kIdle;
}

std::string_view BrokerFigures::PeriodicStateName(std::size_t state) {
    return kPeriodicStateNames[state < kPeriodicStates ? state : kUnknownPeriodic];
}

std::size_t BrokerFigures::AsyncStateOf(std::optional<std::int32_t> state) {
    return AsyncProcessRecord::StateSlot(state);
}

std::string_view BrokerFigures::AsyncStateName(std::size_t state) {
    // Any index past the table falls back to the last name, "unknown".
    return kAsyncStateNames[state < kAsyncStates ? state : kAsyncStates - 1];
}

BrokerFigures BrokerFigures::FromPages(const ClientListPage& clients,
                                       const PeriodicProcessPage& periodic,
                                       const AsyncProcessPage& async, bool perClient) {
    std::vector<PeriodicProcessRecord> processes;
    processes.reserve(static_cast<std::size_t>(periodic.RowCount()));
    for (int row = 0; row < periodic.RowCount(); ++row) {
        // Rows without a record are skipped, so the vectors can be shorter than RowCount.
        if (const PeriodicProcessRecord* process = periodic.RowRecord(row)) {
            processes.push_back(*process);
        }
    }
    std::vector<AsyncProcessRecord> records;
    records.reserve(static_cast<std::size_t>(async.RowCount()));
    for (int row = 0; row < async.RowCount(); ++row) {
        if (const AsyncProcessRecord* record = async.RowRecord(row)) {
            records.push_back(*record);
        }
    }
    return FromRecords(clients.Records(), processes, records, perClient);
}

BrokerFigures BrokerFigures::FromRecords(std::span<const ClientRecord> clients,
                                         std::span<const PeriodicProcessRecord> periodic,
                                         std::span<const AsyncProcessRecord> async,
                                         bool perClient) {
    BrokerFigures figures;
    if (perClient) {
        figures.clients.reserve(clients.size());
    }
    // Totals are summed over every client whatever perClient says; perClient only decides whether
    // each client is also listed.
    for (const ClientRecord& record : clients) {
        const std::size_t kind = KindOf(record.type);
        ++figures.clientsByKind[kind];
        figures.packetsRead += record.packetsRead;
        figures.packetsWritten += record.packetsWritten;
        figures.bytesRead += record.bytesRead;
        figures.bytesWritten += record.bytesWritten;
        if (perClient) {
            figures.clients.push_back({record.id, kind, record.address, record.user,
                                       record.packetsRead, record.packetsWritten, record.bytesRead,
                                       record.bytesWritten});
        }
    }

    figures.periodic.reserve(periodic.size());
    for (const PeriodicProcessRecord& process : periodic) {
        // A record without info counts as unknown in StateOf and is left out of both the enabled
        // and the disabled counts.
        const PeriodicProcessInfo* info = process.info ? &*process.info : nullptr;
        ++figures.periodicByState[StateOf(info)];
        PeriodicProcess entry;
        entry.fullPath = process.FullPath().ToUtf8Lenient();
        if (info != nullptr) {
            ++(IsDisabled(*info) ? figures.periodicDisabled : figures.periodicEnabled);
            // The page's own tests: a last run of zero seconds is "never", and only a scheduled,
            // enabled process has a next run.
            if (std::round(info->lastExecuted.DayCount() * 86400.0) != 0.0) {
                // DayCount × 86400 gives seconds before rounding, so 0.000001 days is 0.0864 s,
                // rounds to 0 and counts as never run.
                entry.lastRun = info->lastExecuted.ToUnixSeconds();
            }
            if (info->Has(PeriodicProcessInfo::kScheduled) && !IsDisabled(*info) &&
                !info->nextScheduled.IsZero()) {
                entry.nextRun = info->nextScheduled.ToUnixSeconds();
            }
        }
        figures.periodic.push_back(std::move(entry));
    }

    for (const AsyncProcessRecord& record : async) {
        ++figures.asyncByState[AsyncStateOf(record.state)];
        // Only error records with an end time take part, and the smallest end wins, so ends 200
        // and 150 leave 150.
        if (record.state == AsyncProcessPage::kError && record.end) {
            const std::int64_t end = record.end->ToUnixSeconds();
            if (!figures.oldestErrorEnd || end < *figures.oldestErrorEnd) {
                figures.oldestErrorEnd = end;
            }
        }
    }
    return figures;
}

}  // namespace farweave
