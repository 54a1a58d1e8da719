#pragma once

#include "session/WindowStatePart.h"

namespace farweave {

// The window's part for a front end without a window: the rectangle is saved as it was read;
// the clients are still listed, and the sort saved, by the stored sort state.
class KeptWindowState : public WindowStatePart {
  public:
    void Loaded(const StoredWindowState& stored) override {
        position_ = stored.position;
        ApplySorting(stored.sorting);
    }
    StoredWindowState ToSave() const override { return {position_, CurrentSorting()}; }

    const WindowPosition& Position() const { return position_; }
    void SetPosition(const WindowPosition& position) { position_ = position; }

  private:
    WindowPosition position_;
};

}  // namespace farweave
