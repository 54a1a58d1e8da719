/*
 * Turns one row of a page into printable lines for the terminal's detail view. Cells writes each
 * column as "heading: text". Message and Process do the same through the page's presentation, then
 * add the full text under a heading. Lines splits that text so embedded breaks become separate
 * lines and tabs become blanks. Process also adds the record's return value: an indented document
 * when XmlRenderer accepts it, otherwise a note followed by the raw text.
 */
#include "console/TerminalDetail.h"

#include <optional>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/ConsoleSnapshot.h"
#include "console/TerminalPageSource.h"
#include "dialogs/AsyncProcessDialogModel.h"
#include "dialogs/XmlRenderer.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "presentation/AsyncProcessPresentation.h"
#include "presentation/DebugMessagePresentation.h"

namespace farweave {

namespace {

constexpr int kIndent = 2;
constexpr std::size_t kTabWidth = 4;

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

// CRLF, a lone CR and a lone LF each end one line. A tab pads to the next multiple of kTabWidth
// bytes, so "ab\tc" becomes "ab  c". The final finish gives an empty text one empty line and a
// trailing break a trailing empty line.
std::vector<std::string> TerminalDetail::Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    auto finish = [&] {
        lines.push_back(ConsoleSnapshot::Printable(line));
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            finish();
        } else if (c == '\n') {
            finish();
        } else if (c == '\t') {
            line.append(kTabWidth - line.size() % kTabWidth, ' ');
        } else {
            line += c;
        }
    }
    finish();
    return lines;
}

// One "heading: text" line per column, in column order, for the given row of the source.
std::vector<std::string> TerminalDetail::Cells(const TerminalPageSource& source, int row) {
    std::vector<std::string> lines;
    for (int column = 0; column < source.ColumnCount(); ++column) {
        lines.push_back(source.Heading(column) + ": " + source.Text(row, column));
    }
    return lines;
}

// Only the columns before kMessageColumn become heading lines. The message itself follows in full,
// and only when the row has one.
std::vector<std::string> TerminalDetail::Message(const DebugMessagePage& page, int row) {
    std::vector<std::string> lines;
    const DebugMessagePresentation list(page);
    for (int column = 0; column < DebugMessagePage::kMessageColumn; ++column) {
        lines.push_back(ConsoleSnapshot::Printable(list.Heading(column).ToNarrow() + ": " +
                                                   list.Text(row, column)));
    }
    lines.emplace_back();
    lines.push_back(LoadProductString(StringId::TermDetailMessage).ToNarrow());
    if (const DebugMessagePage::Message* message = page.RowMessage(row)) {
        Append(lines, Lines(message->text.ToNarrow()));
    }
    return lines;
}

// With a record, every column except the message column is listed, and the message follows in
// full. Without a record, every column, the message included, is listed and nothing more is added.
std::vector<std::string> TerminalDetail::Process(const AsyncProcessPage& page, int row) {
    std::vector<std::string> lines;
    const AsyncProcessRecord* record = page.RowRecord(row);
    const AsyncProcessPresentation list(page);
    for (int column = 0; column < list.ColumnCount(); ++column) {
        if (record != nullptr && column == AsyncProcessPage::kMessageColumn) {
            continue;
        }
        lines.push_back(ConsoleSnapshot::Printable(list.Heading(column).ToNarrow() + ": " +
                                                   list.Text(row, column)));
    }
    if (record == nullptr) {
        return lines;
    }
    // The message whole, with the line breaks the list leaves out.
    lines.emplace_back();
    lines.push_back(LoadProductString(StringId::TermDetailMessage).ToNarrow());
    Append(lines, Lines(record->message.ToNarrow()));
    lines.emplace_back();
    lines.push_back(LoadProductString(StringId::TermDetailReturnValue).ToNarrow());
    // An empty return value leaves the heading with nothing under it.
    if (record->returnValue.IsEmpty()) {
        return lines;
    }
    // The rendered document's plain text is taken with kIndent as its indent.
    if (std::optional<XmlRenderer::Result> rendered = XmlRenderer::Render(record->returnValue)) {
        Append(lines, Lines(rendered->model.PlainText(kIndent)));
    } else {
        // A return value that does not render as XML is printed as it stands, after the note.
        lines.push_back(AsyncProcessDialogModel::kNotXmlNote);
        Append(lines, Lines(record->returnValue.ToNarrow()));
    }
    return lines;
}

}  // namespace farweave
