#pragma once

#include <array>

namespace farweave {

// The four tab pages, in the order of the tab control and of the stored "ActiveTab".
enum class Tab : int {
    Clients = 0,
    Debug = 1,
    Periodic = 2,
    Async = 3,
};

constexpr int kTabCount = 4;

inline constexpr std::array<Tab, kTabCount> kTabs = {Tab::Clients, Tab::Debug, Tab::Periodic,
                                                     Tab::Async};

constexpr int TabIndex(Tab tab) {
    return static_cast<int>(tab);
}

}  // namespace farweave
