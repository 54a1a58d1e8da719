#include "dialogs/RowStepper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"

namespace farweave {
namespace {

using testing::TestList;

void AddRows(TestList& list, int n) {
    for (int i = 0; i < n; ++i) {
        list.Add({u"row"});
    }
}

TEST(RowStepperTest, OpensOnTheFirstSelectedRow) {
    TestList list(1);
    AddRows(list, 8);
    list.SetRowSelected(5, true);
    list.SetRowSelected(2, true);
    RowStepper stepper(list);
    EXPECT_EQ(stepper.CurrentRow(), -1);
    ASSERT_TRUE(stepper.Open());
    EXPECT_EQ(stepper.CurrentRow(), 2);
    EXPECT_EQ(list.FocusedRow(), 2);
}

TEST(RowStepperTest, WithoutASelectedRowNothingIsShownAndStepsDoNothing) {
    TestList list(1);
    AddRows(list, 3);
    RowStepper stepper(list);
    EXPECT_FALSE(stepper.Open());
    EXPECT_FALSE(stepper.StepDown());
    EXPECT_FALSE(stepper.StepUp());
    EXPECT_EQ(stepper.CurrentRow(), -1);
    EXPECT_TRUE(list.SelectedRows().empty());
}

TEST(RowStepperTest, AtTheFirstRowUpIsDisabledAndDownMovesOn) {
    TestList list(1);
    AddRows(list, 3);
    list.SetRowSelected(0, true);
    RowStepper stepper(list);
    ASSERT_TRUE(stepper.Open());
    EXPECT_FALSE(stepper.UpEnabled());
    EXPECT_FALSE(stepper.StepUp());
    EXPECT_EQ(stepper.CurrentRow(), 0);
    EXPECT_TRUE(stepper.StepDown());
    EXPECT_EQ(stepper.CurrentRow(), 1);
    EXPECT_TRUE(stepper.UpEnabled());
}

TEST(RowStepperTest, AtTheLastRowDownChangesNothing) {
    TestList list(1);
    AddRows(list, 3);
    list.SetRowSelected(2, true);
    RowStepper stepper(list);
    ASSERT_TRUE(stepper.Open());
    EXPECT_FALSE(stepper.StepDown());
    EXPECT_EQ(stepper.CurrentRow(), 2);
    EXPECT_EQ(list.SelectedRows(), std::vector<int>{2});
}

TEST(RowStepperTest, EachRowShownKeepsItsMarkInAMultiSelectionList) {
    TestList list(1);
    AddRows(list, 6);
    list.SetRowSelected(2, true);
    RowStepper stepper(list);
    ASSERT_TRUE(stepper.Open());
    ASSERT_TRUE(stepper.StepDown());
    ASSERT_TRUE(stepper.StepDown());
    EXPECT_EQ(stepper.CurrentRow(), 4);
    EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(list.FocusedRow(), 4);
}

TEST(RowStepperTest, ASingleSelectionListKeepsOnlyTheRowShown) {
    TestList list(1, true);
    AddRows(list, 6);
    list.SetRowSelected(2, true);
    RowStepper stepper(list);
    ASSERT_TRUE(stepper.Open());
    ASSERT_TRUE(stepper.StepDown());
    ASSERT_TRUE(stepper.StepDown());
    EXPECT_EQ(list.SelectedRows(), std::vector<int>{4});
}

TEST(RowStepperTest, RowsRemovedWhileOpenAreNeverSteppedTo) {
    TestList list(1);
    AddRows(list, 5);
    list.SetRowSelected(4, true);
    RowStepper stepper(list);
    ASSERT_TRUE(stepper.Open());
    list.RemoveRow(4);
    list.RemoveRow(3);
    list.RemoveRow(2);
    // Row 3 is gone, so there is nothing directly above row 4 any more.
    EXPECT_FALSE(stepper.StepUp());
    EXPECT_FALSE(stepper.StepDown());
    EXPECT_EQ(stepper.CurrentRow(), 4);
}

// The record a row shows, known by its first letter.
std::optional<std::uint64_t> LetterKey(const ListPage& list, int row) {
    std::string text = static_cast<const TestList&>(list).Cell(row, 0);
    return text.empty() ? std::nullopt
                        : std::optional<std::uint64_t>(static_cast<unsigned char>(text[0]));
}

void Fill(TestList& list, std::u16string_view letters) {
    list.ClearList();
    for (char16_t letter : letters) {
        list.Add({std::u16string(1, letter)});
    }
}

std::string Shown(const RowStepper& stepper) {
    return static_cast<const TestList&>(stepper.List()).Cell(stepper.CurrentRow(), 0);
}

// The record shown leaves the list (a refresh lost it, a trim took it): "N" goes to the row
// that followed it and "P" to the row before it, as far as those are still there.
TEST(RowStepperTest, ARecordThatLeftStepsFromWhereItStood) {
    struct Case {
        const char* name;
        std::u16string after;  // the list once "c" of "abcdef" has gone
        const char* down;      // where "N" goes; empty: nowhere
        const char* up;
    };
    const Case cases[] = {
        {"gone alone", u"abdef", "d", "b"},
        {"gone with its neighbours", u"aef", "e", "a"},
        {"rows came above it", u"xyzabdef", "d", "b"},
        {"trimmed off the end", u"ab", "", "b"},
        {"trimmed off the top", u"def", "d", ""},
        {"everything new", u"uvw", "", ""},
    };
    for (const Case& c : cases) {
        for (bool down : {true, false}) {
            TestList list(1, true);
            Fill(list, u"abcdef");
            list.SetRowSelected(2, true);
            RowStepper stepper(list, LetterKey);
            ASSERT_TRUE(stepper.Open());
            Fill(list, c.after);
            const std::string expected = down ? c.down : c.up;
            const bool moved = down ? stepper.StepDown() : stepper.StepUp();
            EXPECT_EQ(moved, !expected.empty()) << c.name << (down ? " N" : " P");
            if (moved) {
                EXPECT_EQ(Shown(stepper), expected) << c.name << (down ? " N" : " P");
            }
        }
    }
}

// Neighbours are noted as the list changes, so a record that goes after several changes still
// steps from its last place.
TEST(RowStepperTest, NeighboursFollowTheListWhileTheRecordIsThere) {
    TestList list(1, true);
    Fill(list, u"abc");
    list.SetRowSelected(1, true);
    RowStepper stepper(list, LetterKey);
    ASSERT_TRUE(stepper.Open());
    Fill(list, u"abxc");
    stepper.ListChanged();
    Fill(list, u"acx");
    ASSERT_TRUE(stepper.StepDown());
    EXPECT_EQ(Shown(stepper), "x");
}

// Rows the view hides are passed over both ways, and "P" is off above the first row shown.
TEST(RowStepperTest, RowsTheViewHidesArePassedOver) {
    TestList list(1, true);
    Fill(list, u"abcde");
    list.SetRowVisibility([&list](int row) {
        const std::string text = list.Cell(row, 0);
        return text != "a" && text != "b" && text != "d";
    });
    list.SetRowSelected(2, true);
    RowStepper stepper(list, LetterKey);
    ASSERT_TRUE(stepper.Open());
    EXPECT_FALSE(stepper.UpEnabled());
    EXPECT_FALSE(stepper.StepUp());
    ASSERT_TRUE(stepper.StepDown());
    EXPECT_EQ(Shown(stepper), "e");
    EXPECT_FALSE(stepper.StepDown());
    ASSERT_TRUE(stepper.StepUp());
    EXPECT_EQ(Shown(stepper), "c");
}

}  // namespace
}  // namespace farweave
