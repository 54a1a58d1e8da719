#pragma once

#include <optional>

namespace farweave {

// Where the modeless find dialog goes after Find next has shown a row: out of the row's way,
// above it when there is less room below than above, else below it.
class FindDialogPlacement {
  public:
    // Screen coordinates, right and bottom exclusive.
    struct Rect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        int Height() const { return bottom - top; }
    };

    static constexpr int kGap = 20;

    // The dialog's new top edge (its left edge and size stay), or none when the dialog, taken
    // with its top raised by one caption button, does not overlap the row.
    static std::optional<int> NewTop(const Rect& row, const Rect& dialog, int captionButtonHeight,
                                     int screenHeight);
};

}  // namespace farweave
