#pragma once

#include <optional>

namespace farweave {

// The states of the three lock keys, where the window system can tell them.
class KeyIndicators {
  public:
    struct States {
        bool capsLock = false;
        bool numLock = false;
        bool scrollLock = false;
    };

    // None when the platform cannot tell (offscreen, Wayland, no X keyboard extension).
    static std::optional<States> Query();
};

}  // namespace farweave
