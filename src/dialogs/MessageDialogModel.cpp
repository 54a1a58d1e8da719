#include "dialogs/MessageDialogModel.h"

#include "app/StringTable.h"
#include "pages/DebugMessagePage.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// New messages arrive above or below the one shown: "P" and "N" go by message.
std::optional<std::uint64_t> MessageKey(const ListPage& list, int row) {
    const auto* message = static_cast<const DebugMessagePage&>(list).RowMessage(row);
    return message != nullptr ? std::optional<std::uint64_t>(message->sequence) : std::nullopt;
}

}  // namespace

MessageDialogModel::MessageDialogModel(DebugMessagePage& list)
    : SteppedDialogModel(list, WideString(kTemplateTitle), MessageKey), page_(list) {}

WideString MessageDialogModel::ShownText(const WideString& sent) {
    WideString text = sent;
    text.ReplaceAll(WideString(u"\r\n"), WideString(u"\n"));
    return text;
}

void MessageDialogModel::ShowCurrentRow() {
    int row = stepper_.CurrentRow();
    const DebugMessagePage::Message* shown = page_.RowMessage(row);
    const DebugMessagePage::Message none;
    const DebugMessagePage::Message& message = shown != nullptr ? *shown : none;
    client_ = DebugMessagePage::ClientText(message.clientId, message.clientName);
    time_ = message.arrival.FormatDateTime(true);
    // The record's whole text: the list's escapes are for one line, not for reading back.
    message_ = ShownText(message.text);
    ShowPosition();
}

// A message that left the list (trimmed, cleared) has no number in it any more: the dialog
// still shows its texts under its plain title.
void MessageDialogModel::ShowPosition() {
    int row = stepper_.CurrentRow();
    title_ = row >= 0 ? FormatText(LoadString(kTitleTextId), row + 1, page_.RowCount())
                      : WideString(kTemplateTitle);
}

}  // namespace farweave
