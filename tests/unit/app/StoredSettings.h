#pragma once

#include "app/SettingsStore.h"

namespace farweave::testing {

// What the monitor loads at start and saves at the end, through one backend.
struct StoredSettings {
    MonitorSettings settings;
    StoredWindowState window;

    void Load(SettingsBackend& backend) {
        SettingsStore(backend).Load(settings, window, WideString(), 0);
    }
    bool Save(SettingsBackend& backend) {
        return SettingsStore(backend).Save(settings, window, AsyncFilterStates());
    }
};

}  // namespace farweave::testing
