#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/StringId.h"
#include "dialogs/SteppedDialogModel.h"
#include "dialogs/TempXmlFile.h"
#include "dialogs/XmlRenderModel.h"
#include "dialogs/XmlRenderer.h"
#include "values/WideString.h"

namespace farweave {

class AsyncProcessPage;

// The logic of the Asynchronous process dialog over the asynchronous page's list: the record
// of the row shown, in its fields as the list shows them, the return value rendered as an XML
// document through the dialog's temporary file, the title and the "P"/"N" stepping. The
// temporary file lives as long as the model, which the window owns for exactly as long as the
// dialog is up.
class AsyncProcessDialogModel : public SteppedDialogModel {
  public:
    static constexpr unsigned kTitleTextId = StringId::AsyncDialogTitle;
    // The title until a row is shown (sic).
    static constexpr char16_t kTemplateTitle[] = u"Anychronous process";

    struct Fields {
        WideString processId;
        WideString object;
        WideString operation;
        WideString status;
        WideString startTime;
        WideString endTime;
        WideString message;  // with its line breaks
    };

    explicit AsyncProcessDialogModel(AsyncProcessPage& list, XmlRenderer::Limits limits = {});

    const Fields& GetFields() const { return fields_; }
    const WideString& ReturnValue() const { return returnValue_; }

    // How the return value of the row shown is shown: nothing (empty), as a document, or as
    // the text it is, under a one-line note saying why (never another row's document).
    enum class ReturnForm { Empty, Document, Text };
    static constexpr char kNotXmlNote[] = "Not an XML document; the return value as it came:";
    static constexpr char kUnsavedNote[] =
        "The document could not be saved for display; the return value as it came:";
    ReturnForm Form() const { return form_; }
    // The note over a return value shown as text; empty otherwise.
    const char* ReturnValueNote() const { return note_; }
    // The return value as it arrived, line breaks and all.
    const WideString& ReturnValueAsArrived() const { return returnValue_; }

    // The document of the row shown; none when its return value did not render. The count
    // grows with each new rendering, so a view knows when to redraw.
    const XmlRenderModel* Rendered() const { return rendered_ ? &*rendered_ : nullptr; }
    std::uint64_t RenderCount() const { return renderCount_; }
    // Empty when the file could not be created (then nothing ever renders).
    std::string TempXmlPath() const { return tempFile_ ? tempFile_->Path() : std::string(); }

    // Every ";" becomes a line break.
    static WideString MessageLines(const WideString& cellText);

  private:
    // Opening fixes the temporary file first.
    void PrepareOpen() override;
    void ShowCurrentRow() override;
    // Parse, save to the temporary file, then show; on a failure the form says why.
    void RenderReturnValue();

    AsyncProcessPage& page_;
    XmlRenderer::Limits limits_;
    std::optional<TempXmlFile> tempFile_;
    Fields fields_;
    WideString returnValue_;
    ReturnForm form_ = ReturnForm::Empty;
    const char* note_ = "";
    std::optional<XmlRenderModel> rendered_;
    std::uint64_t renderCount_ = 0;
};

}  // namespace farweave
