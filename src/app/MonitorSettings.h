#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "values/WideString.h"

namespace farweave {

// The name by which the default server designates the local machine.
inline constexpr char16_t kLocalServerName[] = u"localhost";
// The broker port used when none is known.
inline constexpr std::int32_t kDefaultBrokerPort = 7250;

// The monitor's settings; each field carries the name of its stored value.
struct MonitorSettings {
    std::uint32_t RefreshRate = 60000;  // milliseconds
    std::int32_t Filtering = 0;
    std::int32_t WinSockPort = kDefaultBrokerPort;
    WideString ServerAddress{kLocalServerName};
    std::int32_t MaxMessages = 500;
    std::int32_t AddAtEnd = 0;
    std::int32_t DisplayMessages = 1;
    std::int32_t OutputToFile = 0;
    WideString OutputFileName;
    // Stored states of the asynchronous page's filters; -1 = nothing stored.
    std::int32_t WaitFilter = -1;
    std::int32_t RunFilter = -1;
    std::int32_t CompleteFilter = -1;
    std::int32_t ErrorFilter = -1;
};

// The frame's normal window rectangle, stored as "Position".
struct WindowPosition {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The client list's sort state, stored as "Sorting".
struct SortState {
    std::int32_t column = 0;
    std::int32_t ascending = 1;
};

// What a window stores of its own: its normal rectangle, the client list's sort, the tab it
// shows and the widths of the lists' columns. The engine neither reads nor changes it; the store
// keeps the values beside the others.
struct StoredWindowState {
    static constexpr std::size_t kColumnCount = 27;
    using Widths = std::array<std::int32_t, kColumnCount>;

    // Slots 0-8 client page, 9-11 debug page, 12-18 periodic page, 19-26 asynchronous page.
    // -1 sizes a column to its widest cell, -2 to its heading.
    static constexpr Widths DefaultColumnWidths() {
        Widths widths{};
        widths.fill(-2);
        widths[0] = 48;
        widths[1] = 96;
        widths[2] = 80;
        return widths;
    }

    WindowPosition position;
    SortState sorting;
    // "ActiveTab" as stored: a value that names no tab is kept until a window picks one.
    std::int32_t activeTab = 0;
    // "ColumnWidths"
    Widths columnWidths = DefaultColumnWidths();
};

// The asynchronous page's four display flags at the moment of saving.
struct AsyncFilterStates {
    bool waiting = true;
    bool running = true;
    bool complete = true;
    bool error = true;
};

}  // namespace farweave
