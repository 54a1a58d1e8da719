/*
 * Backs the asynchronous process dialog. The stepper picks a row of the page, ShowCurrentRow
 * copies that record's cells into the fields and title, and RenderReturnValue turns its return
 * value into a document through the temporary file. PrepareOpen creates that file once per model.
 * Each row shown replaces the fields, form, note and document of the row before.
 */
#include "dialogs/AsyncProcessDialogModel.h"

#include "app/StringTable.h"
#include "pages/AsyncProcessPage.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// A refresh rebuilds the list: "P" and "N" go by process.
std::optional<std::uint64_t> ProcessKey(const ListPage& list, int row) {
    // Rows are keyed by record id, so stepping finds the same process after a refresh reorders the
    // list; a row with no record has no key.
    const AsyncProcessRecord* record = static_cast<const AsyncProcessPage&>(list).RowRecord(row);
    return record != nullptr ? std::optional<std::uint64_t>(static_cast<std::uint32_t>(record->id))
                             : std::nullopt;
}

}  // namespace

AsyncProcessDialogModel::AsyncProcessDialogModel(AsyncProcessPage& list, XmlRenderer::Limits limits)
    : SteppedDialogModel(list, WideString(kTemplateTitle), ProcessKey),
      page_(list),
      limits_(limits) {}

void AsyncProcessDialogModel::PrepareOpen() {
    if (!tempFile_) {
        tempFile_ = TempXmlFile::Create();
    }
}

WideString AsyncProcessDialogModel::MessageLines(const WideString& cellText) {
    WideString text = cellText;
    text.ReplaceAll(WideString(u";"), WideString(u"\n"));
    return text;
}

void AsyncProcessDialogModel::ShowCurrentRow() {
    const AsyncProcessRecord* record = page_.RowRecord(stepper_.CurrentRow());
    // A row without a record shows a default record, so every field is cleared rather than left
    // over from the previous row.
    const AsyncProcessRecord none;
    const AsyncProcessRecord& shown = record != nullptr ? *record : none;
    auto cell = [&](AsyncProcessPage::Column column) {
        return AsyncProcessPage::CellText(shown, column);
    };
    fields_.processId = cell(AsyncProcessPage::kIdColumn);
    fields_.object = cell(AsyncProcessPage::kObjectColumn);
    fields_.operation = cell(AsyncProcessPage::kOperationColumn);
    fields_.status = cell(AsyncProcessPage::kStatusColumn);
    fields_.startTime = cell(AsyncProcessPage::kStartTimeColumn);
    fields_.endTime = cell(AsyncProcessPage::kEndTimeColumn);
    // The document is rendered from the record's return value, line breaks and all: the list
    // removes them only to keep each row on one line.
    returnValue_ = shown.returnValue;
    fields_.message = MessageLines(cell(AsyncProcessPage::kMessageColumn));
    RenderReturnValue();
    title_ = FormatText(LoadString(kTitleTextId), fields_.processId);
}

void AsyncProcessDialogModel::RenderReturnValue() {
    // Everything is reset first so a failure never leaves the previous row's document. Only a
    // rendering that was saved raises the count.
    rendered_.reset();
    note_ = "";
    form_ = ReturnForm::Text;
    if (returnValue_.IsEmpty()) {
        form_ = ReturnForm::Empty;
        return;
    }
    std::optional<XmlRenderer::Result> result = XmlRenderer::Render(returnValue_, limits_);
    if (!result) {
        note_ = kNotXmlNote;
        return;
    }
    if (!tempFile_ || !tempFile_->Write(result->serialisation)) {
        note_ = kUnsavedNote;
        return;
    }
    rendered_ = std::move(result->model);
    form_ = ReturnForm::Document;
    ++renderCount_;
}

}  // namespace farweave
