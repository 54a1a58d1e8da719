#pragma once

#include "session/WindowStatePart.h"

namespace farweave {

// The main window's own stored state: its normal rectangle, "Position". Read when the engine
// loads the settings, handed back when it saves them. UI thread only.
class CWindowState final : public WindowStatePart {
  public:
    void Loaded(const WindowPosition& position) override { position_ = position; }
    WindowPosition ToSave() const override { return position_; }

    const WindowPosition& Position() const { return position_; }
    // The frame keeps it current from its normal rectangle.
    void SetPosition(const WindowPosition& position) { position_ = position; }

  private:
    WindowPosition position_;
};

}  // namespace farweave
