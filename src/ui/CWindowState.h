#pragma once

#include "session/WindowStatePart.h"

namespace farweave {

// The main window's own stored state: its normal rectangle and the client list's sort, read
// when the engine loads the settings and handed back when it saves them. UI thread only.
class CWindowState final : public WindowStatePart {
  public:
    void Loaded(const StoredWindowState& stored) override {
        position_ = stored.position;
        ApplySorting(stored.sorting);
    }
    StoredWindowState ToSave() const override { return {position_, CurrentSorting()}; }

    const WindowPosition& Position() const { return position_; }
    // The frame keeps it current from its normal rectangle.
    void SetPosition(const WindowPosition& position) { position_ = position; }

  private:
    WindowPosition position_;
};

}  // namespace farweave
