#pragma once

#include "app/MonitorSettings.h"

namespace farweave {

// The part of the stored settings that belongs to a window. The engine reads it with the others
// when it is built and asks for it back when it saves them, so that the store writes every value
// in one update. An engine without a window keeps what it read (see KeptWindowState).
class WindowStatePart {
  public:
    virtual ~WindowStatePart() = default;
    virtual void Loaded(const WindowPosition& position) = 0;
    virtual WindowPosition ToSave() const = 0;
};

}  // namespace farweave
