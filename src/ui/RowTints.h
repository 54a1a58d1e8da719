#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

namespace farweave {

class AsyncProcessPage;
class DebugMessagePage;
class PeriodicProcessPage;

// Rows tinted by their state: error and fatal messages, failed processes and asynchronous
// processes in Error as errors; disabled periodic processes as held; running processes as
// active. The tint is the palette's base colour with a little of a hue mixed in, so it reads on
// a light and on a dark palette and the palette's text keeps its contrast.
class RowTints {
  public:
    enum Tint : int { kNone = 0, kError, kHeld, kActive };

    using Source = std::function<Tint(int pageRow)>;

    static QColor Background(Tint tint, const QPalette& palette);
    static Source Debug(const DebugMessagePage& page);
    static Source Periodic(const PeriodicProcessPage& page);
    static Source Async(const AsyncProcessPage& page);
};

}  // namespace farweave
