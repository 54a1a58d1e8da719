/*
 * Renders one target's state as metric text: session health and refresh figures always, broker
 * client and process figures only once a refresh has filled them, and debug-message counts when
 * asked. Each writer opens a family with Family and then adds its samples with Sample, so a
 * family's samples follow its header. Families whose single value is missing are left out whole,
 * while the per-process timestamp families keep their header even with no samples.
 */
#include "exporter/TargetMetrics.h"

#include <array>
#include <string_view>

namespace farweave {

namespace {

using Type = MetricText::Type;

// One name per debug level plus a last catch-all entry.
constexpr std::array<const char*, DebugMessagePage::kLevels + 1> kLevelNames = {
    "success", "info", "warning", "error", "fatal", "other"};

void WriteSession(MetricText& text, const TargetSnapshot& snapshot) {
    text.Family("farweave_up", Type::Gauge,
                "1 when the exporter is logged on to the broker and its last refresh was answered "
                "in full, else 0.");
    text.Sample(std::uint64_t{snapshot.up ? 1u : 0u});

    text.Family("farweave_session_state", Type::Gauge,
                "State of the exporter's session with the broker: 1 for the state it is in.");
    // One sample per state, 1 only for the current one: a session in state 2 gives 1 at index 2
    // and 0 everywhere else.
    for (int i = 0; i < TargetSnapshot::kSessionStates; ++i) {
        const auto state = static_cast<SessionState>(i);
        text.Sample({{"state", TargetSnapshot::StateName(state)}},
                    std::uint64_t{snapshot.state == state ? 1u : 0u});
    }

    // Without a version text the whole family is left out rather than written with an empty label.
    if (!snapshot.brokerVersion.empty()) {
        text.Family("farweave_broker_info", Type::Gauge,
                    "The version text of the broker's last welcome, as a label; always 1.");
        text.Sample({{"version", snapshot.brokerVersion}}, std::uint64_t{1});
    }

    text.Family("farweave_refreshes_total", Type::Counter,
                "Refresh cycles run against the broker.");
    text.Sample(snapshot.refreshes);
    text.Family("farweave_refresh_failures_total", Type::Counter,
                "Refresh cycles without a logged-on session or with a request left unanswered.");
    text.Sample(snapshot.failedRefreshes);
    text.Family("farweave_refresh_duration_seconds", Type::Gauge,
                "Duration of the last refresh cycle.");
    text.Sample(snapshot.refreshSeconds);
    text.Family("farweave_refresh_requests", Type::Gauge,
                "Requests sent to the broker in the last refresh cycle.");
    text.Sample(snapshot.refreshRequests);
}

// The sums are gauges, not counters, because they cover only the clients connected now and fall
// when one leaves.
void WriteClients(MetricText& text, const BrokerFigures& figures) {
    text.Family("farweave_clients", Type::Gauge, "Clients connected to the broker, by kind.");
    for (std::size_t kind = 0; kind < BrokerFigures::kClientKinds; ++kind) {
        text.Sample({{"kind", BrokerFigures::KindName(kind)}}, figures.clientsByKind[kind]);
    }
    struct Total {
        const char* name;
        const char* help;
        std::uint64_t value;
    };
    const Total totals[] = {
        {"farweave_clients_read_bytes", "Bytes read by the clients connected now, summed.",
         figures.bytesRead},
        {"farweave_clients_written_bytes", "Bytes written by the clients connected now, summed.",
         figures.bytesWritten},
        {"farweave_clients_read_packets", "Packets read by the clients connected now, summed.",
         figures.packetsRead},
        {"farweave_clients_written_packets",
         "Packets written by the clients connected now, summed.", figures.packetsWritten},
    };
    for (const Total& total : totals) {
        text.Family(total.name, Type::Gauge, total.help);
        text.Sample(total.value);
    }
}

// Each counter reads its field through a pointer to member, so one loop serves all four. The outer
// loop runs per counter, which keeps each family's samples under its own header but formats every
// client id once per counter.
void WritePerClient(MetricText& text, const BrokerFigures& figures) {
    struct Counter {
        const char* name;
        const char* help;
        std::uint32_t BrokerFigures::Client::*field;
    };
    constexpr Counter counters[] = {
        {"farweave_client_read_bytes_total",
         "Bytes read by one client, as the broker counts them (32 bits, so they wrap).",
         &BrokerFigures::Client::bytesRead},
        {"farweave_client_written_bytes_total",
         "Bytes written by one client, as the broker counts them (32 bits, so they wrap).",
         &BrokerFigures::Client::bytesWritten},
        {"farweave_client_read_packets_total",
         "Packets read by one client, as the broker counts them.",
         &BrokerFigures::Client::packetsRead},
        {"farweave_client_written_packets_total",
         "Packets written by one client, as the broker counts them.",
         &BrokerFigures::Client::packetsWritten},
    };
    for (const Counter& counter : counters) {
        text.Family(counter.name, Type::Counter, counter.help);
        for (const BrokerFigures::Client& client : figures.clients) {
            const std::string id = std::to_string(client.id);
            // Each client is labelled by id, kind, address and user; the 32-bit broker value is
            // widened to 64 bits for the sample.
            text.Sample({{"client_id", id},
                         {"kind", BrokerFigures::KindName(client.kind)},
                         {"address", client.address},
                         {"user", client.user}},
                        std::uint64_t{client.*counter.field});
        }
    }
}

void WriteProcesses(MetricText& text, const BrokerFigures& figures) {
    text.Family("farweave_periodic_processes", Type::Gauge, "Periodic processes, by state.");
    for (std::size_t state = 0; state < BrokerFigures::kPeriodicStates; ++state) {
        text.Sample({{"state", BrokerFigures::PeriodicStateName(state)}},
                    figures.periodicByState[state]);
    }
    text.Family("farweave_periodic_processes_enabled", Type::Gauge,
                "Periodic processes that are enabled.");
    text.Sample(figures.periodicEnabled);
    text.Family("farweave_periodic_processes_disabled", Type::Gauge,
                "Periodic processes that are disabled, each on its own or all at once.");
    text.Sample(figures.periodicDisabled);

    text.Family("farweave_periodic_process_last_run_timestamp_seconds", Type::Gauge,
                "When a periodic process last ran, in Unix time; absent when it never ran.");
    // A process that never ran adds no sample, though the family header above is written in any
    // case.
    for (const BrokerFigures::PeriodicProcess& process : figures.periodic) {
        if (process.lastRun) {
            text.Sample({{"process", process.fullPath}}, static_cast<double>(*process.lastRun));
        }
    }
    text.Family("farweave_periodic_process_next_run_timestamp_seconds", Type::Gauge,
                "When a periodic process runs next, in Unix time; absent when not scheduled.");
    for (const BrokerFigures::PeriodicProcess& process : figures.periodic) {
        if (process.nextRun) {
            text.Sample({{"process", process.fullPath}}, static_cast<double>(*process.nextRun));
        }
    }

    text.Family("farweave_async_processes", Type::Gauge, "Asynchronous processes, by state.");
    for (std::size_t state = 0; state < BrokerFigures::kAsyncStates; ++state) {
        text.Sample({{"state", BrokerFigures::AsyncStateName(state)}}, figures.asyncByState[state]);
    }
    // The family appears only when some asynchronous process is in Error.
    if (figures.oldestErrorEnd) {
        text.Family("farweave_async_error_since_timestamp_seconds", Type::Gauge,
                    "When the asynchronous process longest in Error ended in it, in Unix time; "
                    "absent when none is in Error.");
        text.Sample(static_cast<double>(*figures.oldestErrorEnd));
    }
}

}  // namespace

// Clamps the index: a level at or past the end of the table gets the last, catch-all name.
const char* TargetMetrics::LevelName(std::size_t level) {
    return kLevelNames[level < kLevelNames.size() ? level : kLevelNames.size() - 1];
}

std::string TargetMetrics::SnapshotText(const TargetSnapshot& snapshot) {
    MetricText text;
    WriteSession(text, snapshot);
    // Until a refresh has brought figures, only the session families are written.
    if (snapshot.figures) {
        text.Family("farweave_data_timestamp_seconds", Type::Gauge,
                    "When the broker figures were fetched, in Unix time; they stay while the "
                    "broker does not answer.");
        text.Sample(static_cast<double>(snapshot.figuresUnixSeconds));
        WriteClients(text, *snapshot.figures);
        // The per-client families are written only when perClient is set.
        if (snapshot.perClient) {
            WritePerClient(text, *snapshot.figures);
        }
        WriteProcesses(text, *snapshot.figures);
    }
    return text.Take();
}

void TargetMetrics::WriteDebugCounts(MetricText& text, const DebugCounts& counts) {
    text.Family("farweave_debug_messages_received_total", Type::Counter,
                "Debug messages the broker pushed to the exporter's session, by level.");
    // One sample per entry of counts, named through LevelName, so the last entry gets the
    // catch-all name.
    for (std::size_t level = 0; level < counts.size(); ++level) {
        text.Sample({{"level", LevelName(level)}}, counts[level]);
    }
}

}  // namespace farweave
