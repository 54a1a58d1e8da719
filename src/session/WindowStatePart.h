#pragma once

#include "app/MonitorSettings.h"

namespace farweave {

// The part of the stored settings that belongs to a window. The engine reads it with the others
// when it is built and asks for it back when it saves them, so that the store writes every value
// in one update. An engine without a window keeps what it read (see KeptWindowState).
class WindowStatePart {
  public:
    virtual ~WindowStatePart() = default;
    // Called before the pages are built.
    virtual void Loaded(const StoredWindowState& stored) = 0;
    virtual StoredWindowState ToSave() const = 0;

  protected:
    // The client list's sort state is the pages' own, one per process, which every front end
    // lists the clients by.
    static void ApplySorting(const SortState& sorting);
    static SortState CurrentSorting();
};

}  // namespace farweave
