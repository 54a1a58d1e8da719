#pragma once

#include "app/StringId.h"
#include "dialogs/RowStepper.h"
#include "values/WideString.h"

namespace farweave {

class ListPage;

// The logic of the Message dialog over the debug message page's list: the row shown, its three
// texts with the list's escapes undone, the title and the "P"/"N" stepping.
class MessageDialogModel {
  public:
    static constexpr unsigned kTitleTextId = StringId::MessageDialogTitle;
    static constexpr char16_t kTemplateTitle[] = u"Message";
    static constexpr int kClientColumn = 0;
    static constexpr int kTimeColumn = 1;
    static constexpr int kMessageColumn = 2;

    explicit MessageDialogModel(ListPage& list);

    // Shows the first selected row; false when there is none (nothing is shown).
    bool Open();
    // "P" and "N": true when another row is now shown.
    bool StepUp();
    bool StepDown();

    int CurrentRow() const { return stepper_.CurrentRow(); }
    bool UpEnabled() const { return stepper_.UpEnabled(); }
    const WideString& Title() const { return title_; }
    const WideString& Client() const { return client_; }
    const WideString& Time() const { return time_; }
    const WideString& Message() const { return message_; }

    // Backslash-t becomes a tab, then backslash-n a CR LF; any other backslash stays.
    static WideString UnescapeMessage(const WideString& listText);

  private:
    void ShowCurrentRow();

    RowStepper stepper_;
    WideString title_{kTemplateTitle};
    WideString client_;
    WideString time_;
    WideString message_;
};

}  // namespace farweave
