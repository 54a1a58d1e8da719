#pragma once

#include "app/MonitorSettings.h"

namespace farweave {
class ClientListPage;
}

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

    // The engine built its client list (null: it is going): the sort applied so far goes to
    // the page, which holds the sort from then on.
    void AttachClients(ClientListPage* clients);

  protected:
    // The client list's sort state, which every front end lists the clients by.
    void ApplySorting(const SortState& sorting);
    SortState CurrentSorting() const;

  private:
    ClientListPage* clients_ = nullptr;
    SortState sorting_;
};

}  // namespace farweave
