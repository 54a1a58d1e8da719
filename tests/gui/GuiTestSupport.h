#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// The contrast ratio of two colours as the accessibility guidelines measure it (1 to 21).
inline double ContrastRatio(const QColor& one, const QColor& other) {
    auto luminance = [](const QColor& colour) {
        auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    double a = luminance(one);
    double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A dark desktop palette, as a dark theme hands one to the program.
inline QPalette DarkPalette() {
    QPalette palette;
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xe8, 0xe8, 0xe8);
    const QColor faint(0x80, 0x80, 0x80);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, disabled ? faint : text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, disabled ? faint : text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, disabled ? faint : text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Light, window.lighter(150));
        palette.setColor(group, QPalette::Midlight, window.lighter(125));
        palette.setColor(group, QPalette::Mid, window.darker(120));
        palette.setColor(group, QPalette::Dark, window.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, faint);
        palette.setColor(group, QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    }
    return palette;
}

// Puts a palette on the whole program for the life of the object.
class ScopedPalette {
  public:
    explicit ScopedPalette(const QPalette& palette) : saved_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(saved_); }
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;

  private:
    QPalette saved_;
};

}  // namespace farweave
