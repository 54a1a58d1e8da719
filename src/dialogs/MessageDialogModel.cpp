#include "dialogs/MessageDialogModel.h"

#include "app/StringTable.h"
#include "pages/ListPage.h"
#include "values/TextFormat.h"

namespace farweave {

MessageDialogModel::MessageDialogModel(ListPage& list) : stepper_(list) {}

bool MessageDialogModel::Open() {
    if (!stepper_.Open()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

bool MessageDialogModel::StepUp() {
    if (!stepper_.StepUp()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

bool MessageDialogModel::StepDown() {
    if (!stepper_.StepDown()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

WideString MessageDialogModel::UnescapeMessage(const WideString& listText) {
    WideString text = listText;
    text.ReplaceAll(WideString(u"\\t"), WideString(u"\t"));
    text.ReplaceAll(WideString(u"\\n"), WideString(u"\r\n"));
    return text;
}

void MessageDialogModel::ShowCurrentRow() {
    const ListPage& list = stepper_.List();
    int row = stepper_.CurrentRow();
    client_ = WideString::FromUtf8(list.RowText(row, kClientColumn));
    time_ = WideString::FromUtf8(list.RowText(row, kTimeColumn));
    message_ = UnescapeMessage(WideString::FromUtf8(list.RowText(row, kMessageColumn)));
    title_ = FormatText(LoadString(kTitleTextId), row + 1, list.RowCount());
}

}  // namespace farweave
