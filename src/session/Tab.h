#pragma once

namespace farweave {

// The four tab pages, in the order of the tab control and of the stored "ActiveTab".
enum class Tab : int {
    Clients = 0,
    Debug = 1,
    Periodic = 2,
    Async = 3,
};

constexpr int kTabCount = 4;

constexpr int TabIndex(Tab tab) {
    return static_cast<int>(tab);
}

}  // namespace farweave
