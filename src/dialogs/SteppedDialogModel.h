#pragma once

#include "dialogs/RowStepper.h"
#include "values/WideString.h"

namespace farweave {

class ListPage;

// What both detail dialogs' logic shares: one row of a page's list shown at a time, opened on
// the first selected row and stepped with "P" and "N"; the derived model fills its fields from
// the row's record.
class SteppedDialogModel {
  public:
    // key: the record a row shows, so that steps go by record (RowStepper).
    SteppedDialogModel(ListPage& list, WideString templateTitle, RowStepper::RowKey key = {});
    virtual ~SteppedDialogModel() = default;
    SteppedDialogModel(const SteppedDialogModel&) = delete;
    SteppedDialogModel& operator=(const SteppedDialogModel&) = delete;

    // Shows the first selected row; false when the list has none (nothing is shown).
    bool Open();
    // "P" and "N": true when another row is now shown.
    bool StepUp();
    bool StepDown();
    // Rows came or went under the dialog: the stepping and the title follow the record shown.
    void ListChanged();
    int CurrentRow() const { return stepper_.CurrentRow(); }
    bool UpEnabled() const { return stepper_.UpEnabled(); }
    const WideString& Title() const { return title_; }

  protected:
    // Before the first row is looked for.
    virtual void PrepareOpen() {}
    virtual void ShowCurrentRow() = 0;
    // The title again after the list changed, for a title that tells where the row is.
    virtual void ShowPosition() {}

    WideString title_;
    RowStepper stepper_;
};

}  // namespace farweave
