#pragma once

#include "app/StringId.h"
#include "dialogs/SteppedDialogModel.h"
#include "values/WideString.h"

namespace farweave {

class DebugMessagePage;

// The logic of the Message dialog over the debug message page's list: the row shown, its three
// texts with the list's escapes undone, the title and the "P"/"N" stepping.
class MessageDialogModel : public SteppedDialogModel {
  public:
    static constexpr unsigned kTitleTextId = StringId::MessageDialogTitle;
    static constexpr char16_t kTemplateTitle[] = u"Message";
    explicit MessageDialogModel(DebugMessagePage& list);

    const WideString& Client() const { return client_; }
    const WideString& Time() const { return time_; }
    const WideString& Message() const { return message_; }

    // A message as sent, each CR LF a line feed: the window breaks lines on line feeds.
    static WideString ShownText(const WideString& sent);

  private:
    void ShowCurrentRow() override;
    void ShowPosition() override;

    DebugMessagePage& page_;
    WideString client_;
    WideString time_;
    WideString message_;
};

}  // namespace farweave
