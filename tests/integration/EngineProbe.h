#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "broker/BrokerSimulator.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/MonitorEngine.h"
#include "support/PresentedText.h"

// What the integration tests read off a running engine and simulator to tell what was kept.
namespace farweave::test {

using Rows = std::vector<std::vector<std::string>>;

template <typename Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline Rows AllRows(const ListPage& page) {
    Rows rows;
    for (int row = 0; row < page.RowCount(); ++row) {
        rows.push_back(testing::CellTexts(page, row));
    }
    return rows;
}

// The broker's own clients: monitor sessions come and go with every reconnect, the rest stay.
inline Rows BrokerClients(const ClientListPage& page) {
    Rows rows;
    for (auto& cells : AllRows(page)) {
        if (cells[2] != "This server monitor" && cells[2] != "Server monitor") {
            rows.push_back(cells);
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct Snapshot {
    Rows clients;
    Rows periodic;
    Rows async;
};

inline Snapshot Take(MonitorEngine& engine) {
    return {BrokerClients(engine.Clients()), AllRows(engine.Periodic()), AllRows(engine.Async())};
}

// Waits until the broker holds a notification connection for the monitor's session.
inline bool WaitForNotifications(const BrokerSimulator& broker, std::int32_t clientId) {
    return broker.WaitFor(
        [clientId](const SimulatorStatus& s) {
            for (const auto& session : s.sessions) {
                if (session.clientId == clientId && session.notificationConnections > 0) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(10000));
}

// The debug message texts shown, oldest first (new rows go on top).
inline std::vector<std::string> DebugTexts(MonitorEngine& engine) {
    engine.DrainDebugMessages();
    std::vector<std::string> texts;
    for (int row = engine.Debug().RowCount() - 1; row >= 0; --row) {
        texts.push_back(testing::CellText(engine.Debug(), row, 2));
    }
    return texts;
}

}  // namespace farweave::test
