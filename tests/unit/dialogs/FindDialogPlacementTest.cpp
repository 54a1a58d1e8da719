#include "dialogs/FindDialogPlacement.h"

#include <gtest/gtest.h>

namespace farweave {
namespace {

using Rect = FindDialogPlacement::Rect;

constexpr int kCaption = 18;
constexpr int kScreen = 1000;

struct PlacementCase {
    const char* name;
    Rect row;
    Rect dialog;
    std::optional<int> top;
};

const PlacementCase kCases[] = {
    // Clear of the row, even by the raised caption's width: it stays.
    {"apart", {0, 100, 800, 116}, {200, 300, 500, 450}, std::nullopt},
    {"touching below", {0, 100, 800, 116}, {200, 116 + kCaption, 500, 300}, std::nullopt},
    // Only the raised top reaches the row: it still moves.
    {"caption overlaps", {0, 100, 800, 116}, {200, 120, 500, 300}, 136},
    // More room below than above: under the row.
    {"upper half", {0, 300, 800, 316}, {200, 250, 500, 400}, 336},
    // Less room below: above the row, by the raised height and the gap.
    {"lower half", {0, 700, 800, 716}, {200, 650, 500, 800}, 700 - (150 + kCaption) - 20},
    // Above, but never off the top of the screen.
    {"clamped", {0, 520, 800, 536}, {200, 500, 500, 1000}, 0},
};

class FindDialogPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FindDialogPlacementTest, MovesOutOfTheFoundRowsWay) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(FindDialogPlacement::NewTop(c.row, c.dialog, kCaption, kScreen), c.top) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, FindDialogPlacementTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace farweave
