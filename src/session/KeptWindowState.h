#pragma once

#include <optional>

#include "session/Tab.h"
#include "session/WindowStatePart.h"

namespace farweave {

// The window's part for a front end without a window: the rectangle, the tab and the column
// widths are saved as they were read; the clients are still listed, and the sort saved, by the
// stored sort state.
class KeptWindowState : public WindowStatePart {
  public:
    void Loaded(const StoredWindowState& stored) override {
        kept_ = stored;
        ApplySorting(stored.sorting);
    }
    StoredWindowState ToSave() const override {
        StoredWindowState saved = kept_;
        saved.sorting = CurrentSorting();
        return saved;
    }

    const WindowPosition& Position() const { return kept_.position; }
    void SetPosition(const WindowPosition& position) { kept_.position = position; }
    // The stored tab; none when the stored number names no tab.
    std::optional<Tab> ActiveTab() const {
        const std::int32_t stored = kept_.activeTab;
        if (stored < 0 || stored >= kTabCount) {
            return std::nullopt;
        }
        return static_cast<Tab>(stored);
    }
    void SetActiveTab(Tab tab) { kept_.activeTab = TabIndex(tab); }
    const StoredWindowState::Widths& ColumnWidths() const { return kept_.columnWidths; }
    void SetColumnWidths(const StoredWindowState::Widths& widths) { kept_.columnWidths = widths; }

  private:
    StoredWindowState kept_;
};

}  // namespace farweave
