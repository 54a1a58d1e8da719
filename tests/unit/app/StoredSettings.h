#pragma once

#include "app/SettingsStore.h"

namespace farweave::testing {

// What the monitor loads at start and saves at the end, through one backend.
struct StoredSettings {
    MonitorSettings settings;
    WindowPosition position;
    SortState sorting;

    void Load(SettingsBackend& backend) {
        SettingsStore(backend).Load(settings, position, sorting, WideString(), 0);
    }
    bool Save(SettingsBackend& backend) {
        return SettingsStore(backend).Save(settings, position, sorting, AsyncFilterStates());
    }
};

}  // namespace farweave::testing
