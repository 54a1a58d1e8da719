#pragma once

#include "session/WindowStatePart.h"

namespace farweave {

// The window's part for a front end without a window: saved as it was read.
class KeptWindowState final : public WindowStatePart {
  public:
    void Loaded(const WindowPosition& position) override { position_ = position; }
    WindowPosition ToSave() const override { return position_; }

  private:
    WindowPosition position_;
};

}  // namespace farweave
