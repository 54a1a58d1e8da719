#include "dialogs/AsyncProcessDialogModel.h"

#include "app/StringTable.h"
#include "pages/ListPage.h"
#include "values/TextFormat.h"

namespace farweave {

AsyncProcessDialogModel::AsyncProcessDialogModel(ListPage& list, XmlRenderer::Limits limits)
    : stepper_(list), limits_(limits) {}

bool AsyncProcessDialogModel::Open() {
    if (!tempFile_) {
        tempFile_ = TempXmlFile::Create();
    }
    if (!stepper_.Open()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

bool AsyncProcessDialogModel::StepUp() {
    if (!stepper_.StepUp()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

bool AsyncProcessDialogModel::StepDown() {
    if (!stepper_.StepDown()) {
        return false;
    }
    ShowCurrentRow();
    return true;
}

WideString AsyncProcessDialogModel::MessageLines(const WideString& cellText) {
    WideString text = cellText;
    text.ReplaceAll(WideString(u";"), WideString(u"\r\n"));
    return text;
}

void AsyncProcessDialogModel::ShowCurrentRow() {
    const ListPage& list = stepper_.List();
    int row = stepper_.CurrentRow();
    auto cell = [&](int column) { return WideString::FromUtf8(list.RowText(row, column)); };
    fields_.processId = cell(kProcessIdColumn);
    fields_.object = cell(kObjectColumn);
    fields_.operation = cell(kOperationColumn);
    fields_.status = cell(kStatusColumn);
    fields_.startTime = cell(kStartTimeColumn);
    fields_.endTime = cell(kEndTimeColumn);
    returnValue_ = cell(kReturnValueColumn);
    fields_.message = MessageLines(cell(kMessageColumn));
    RenderReturnValue();
    title_ = FormatText(LoadString(kTitleTextId), fields_.processId);
}

bool AsyncProcessDialogModel::RenderReturnValue() {
    if (!tempFile_) {
        return false;
    }
    std::optional<XmlRenderer::Result> result = XmlRenderer::Render(returnValue_, limits_);
    if (!result || !tempFile_->Write(result->serialisation)) {
        return false;
    }
    rendered_ = std::move(result->model);
    ++renderCount_;
    return true;
}

}  // namespace farweave
