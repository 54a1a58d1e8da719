/*
 * Decides whether the find dialog must move off a shown row and, if it must, picks a new top edge
 * above or below that row.
 */
#include "dialogs/FindDialogPlacement.h"

#include <algorithm>

namespace farweave {

std::optional<int> FindDialogPlacement::NewTop(const Rect& row, const Rect& dialog,
                                               int captionButtonHeight, int screenHeight) {
    Rect raised = dialog;
    raised.top -= captionButtonHeight;
    bool overlap = std::max(row.left, raised.left) < std::min(row.right, raised.right) &&
                   std::max(row.top, raised.top) < std::min(row.bottom, raised.bottom);
    if (!overlap) {
        return std::nullopt;
    }
    // Row 900–920 on a 1000-high screen: 80 below is less than 900 above, so the top becomes 900
    // minus the raised height minus 20.
    if (screenHeight - row.bottom < row.top) {
        return std::max(row.top - raised.Height() - kGap, 0);
    }
    return row.bottom + kGap;
}

}  // namespace farweave
