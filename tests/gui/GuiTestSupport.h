#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <ostream>
#include <thread>

#include "broker/BrokerOptions.h"
#include "broker/BrokerSimulator.h"

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace farweave {

// Runs the UI thread's events until done holds or the limit passes; workers waiting for the UI
// thread are served meanwhile.
template <typename Predicate>
bool PumpUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    return done();
}

inline void PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

// A small, fixed world on an ephemeral loopback port that moves only when told.
inline BrokerOptions SmallWorld() {
    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.clientCount = 12;
    options.world.periodicCount = 5;
    options.world.asyncCount = 6;
    options.world.debugRate = 0;
    return options;
}

// True once the broker holds a notification connection of that session.
inline bool HasNotificationConnection(const BrokerSimulator& broker, std::int32_t clientId) {
    return broker.WaitFor(
        [&](const SimulatorStatus& status) {
            for (const auto& session : status.sessions) {
                if (session.clientId == clientId && session.notificationConnections > 0) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(5000));
}

inline QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace farweave
