#include "dialogs/RowStepper.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace farweave
