/*
 * Tests AsyncProcessDialogModel against an AsyncProcessPage filled with invoice process rows, one
 * per return value given. Each fixture instance makes a scratch directory and points TMP at it, so
 * the model's private XML file lands where the tests can name, read and stat it. The tests open
 * the model on the selected row and step it through the rows. They check the fields, the title,
 * how the return value is shown (rendered document, text with a note, or empty) and the life of
 * the temporary file.
 */
#include "dialogs/AsyncProcessDialogModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "pages/AsyncProcessPage.h"
#include "support/InvoiceProcesses.h"
#include "support/PresentedText.h"

namespace farweave {
namespace {

using testing::Exists;
using testing::ScopedVariable;
using testing::ScratchDirectory;
using testing::Utf8;

// Reads the whole file in binary mode, so line endings come back exactly as written.
std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AsyncProcessDialogModelTest : public ::testing::Test {
  protected:
    // Sets up columns with default widths. An empty scratch path means mkdtemp failed, so the test
    // stops here.
    void SetUp() override {
        page.SetUpColumns({});
        ASSERT_FALSE(dir.Path().empty());
    }

    // Adds one invoice process row per return value, in order; the tests below expect row n to
    // show process ID 100 + n.
    void Rows(const std::vector<std::u16string>& returnValues) {
        testing::ApplyInvoiceProcesses(page, returnValues);
    }

    // Declaration order matters: dir exists before TMP is pointed at it. On teardown the page goes
    // first, then TMP is restored, then the directory is removed.
    ScratchDirectory dir;
    ScopedVariable tmp{"TMP", dir.Path().c_str()};
    AsyncProcessPage page;
};

TEST_F(AsyncProcessDialogModelTest, ShowsEveryColumnOfTheSelectedRow) {
    Rows({u"<a/>", u"<b/>", u"<c/>"});
    page.SetRowSelected(1, true);
    AsyncProcessDialogModel model(page);
    EXPECT_EQ(Utf8(model.Title()), "Anychronous process");
    ASSERT_TRUE(model.Open());
    EXPECT_EQ(model.CurrentRow(), 1);
    const auto& fields = model.GetFields();
    EXPECT_EQ(Utf8(fields.processId), "101");
    EXPECT_EQ(Utf8(fields.object), "Invoice");
    EXPECT_EQ(Utf8(fields.operation), "Post");
    EXPECT_EQ(Utf8(fields.status), "Complete");
    // Times are compared with the list's own cells rather than with fixed text.
    EXPECT_EQ(Utf8(fields.startTime),
              testing::CellText(page, 1, AsyncProcessPage::kStartTimeColumn));
    EXPECT_EQ(Utf8(fields.endTime), testing::CellText(page, 1, AsyncProcessPage::kEndTimeColumn));
    EXPECT_FALSE(fields.endTime.IsEmpty());
    EXPECT_EQ(Utf8(model.ReturnValue()), "<b/>");
    EXPECT_EQ(Utf8(fields.message), "posted\nchecked\nclosed");
    EXPECT_EQ(Utf8(model.Title()), "Asynchronous process ID 101");
}

TEST(AsyncProcessDialogModelLines, EverySemicolonBreaksTheLine) {
    EXPECT_EQ(Utf8(AsyncProcessDialogModel::MessageLines(WideString(u"one;two;three"))),
              "one\ntwo\nthree");
    // Empty pieces are kept: two semicolons give two line breaks and nothing else.
    EXPECT_EQ(Utf8(AsyncProcessDialogModel::MessageLines(WideString(u";;"))), "\n\n");
    EXPECT_EQ(Utf8(AsyncProcessDialogModel::MessageLines(WideString(u"none"))), "none");
}

TEST_F(AsyncProcessDialogModelTest, SteppingMovesTheMarkAndRetitles) {
    Rows({u"<a/>", u"<b/>", u"<c/>"});
    page.SetRowSelected(0, true);
    AsyncProcessDialogModel model(page);
    ASSERT_TRUE(model.Open());
    // Row 0 is the first, so stepping up is disabled and fails. From row 0 the first two steps
    // down reach row 2, and the third fails at the last row.
    EXPECT_FALSE(model.UpEnabled());
    EXPECT_FALSE(model.StepUp());
    ASSERT_TRUE(model.StepDown());
    ASSERT_TRUE(model.StepDown());
    EXPECT_FALSE(model.StepDown());
    EXPECT_EQ(model.CurrentRow(), 2);
    EXPECT_EQ(Utf8(model.Title()), "Asynchronous process ID 102");
    // Stepping also moves the page's selection and focus to the row shown.
    EXPECT_EQ(page.SelectedRow(), 2);
    EXPECT_EQ(page.FocusedRow(), 2);
}

TEST_F(AsyncProcessDialogModelTest, ReturnValueWithLeadingBlanksRendersThroughThePrivateFile) {
    Rows({u"\r\n   \t<result><code>0</code></result>\r\n"});
    page.SetRowSelected(0, true);
    AsyncProcessDialogModel model(page);
    ASSERT_TRUE(model.Open());
    std::string path = model.TempXmlPath();
    // The file name is whatever follows the scratch directory path and its slash.
    std::string name = path.substr(dir.Path().size() + 1);
    EXPECT_TRUE(testing::IsTempXmlName(name)) << name;
    ASSERT_NE(model.Rendered(), nullptr);
    EXPECT_EQ(model.RenderCount(), 1u);
    // The rendered view indents two spaces per level, while the saved file keeps the document on
    // one line after the declaration. Both drop the leading blanks and the trailing line break.
    EXPECT_EQ(
        model.Rendered()->PlainText(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n  <code>0</code>\n</result>\n");
    EXPECT_EQ(Content(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><code>0</code></result>\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the private file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The document comes from the record, not from the list's one-line cell: a line break inside
// an element's text is the document's own.
TEST_F(AsyncProcessDialogModelTest, TheDocumentIsRenderedFromTheReturnValueAsItArrived) {
    Rows({u"<a>one\r\ntwo\tthree</a>"});
    // The list cell has the line break and the tab removed, so rendering from the cell would give
    // onetwothree.
    EXPECT_EQ(testing::CellText(page, 0, AsyncProcessPage::kReturnValueColumn),
              "<a>onetwothree</a>");
    page.SetRowSelected(0, true);
    AsyncProcessDialogModel model(page);
    ASSERT_TRUE(model.Open());
    ASSERT_NE(model.Rendered(), nullptr);
    const std::string text = model.Rendered()->PlainText();
    // XML parsing turns the CR LF that arrived into one line feed, so "one" followed by a line
    // feed is found; the tab stays.
    EXPECT_NE(text.find("one\n"), std::string::npos) << text;
    EXPECT_NE(text.find("two\tthree"), std::string::npos) << text;
    EXPECT_EQ(text.find("onetwo"), std::string::npos) << text;
    EXPECT_EQ(Utf8(model.ReturnValue()), "<a>one\r\ntwo\tthree</a>");
}

// A return value that does not render is shown as the text it is, with a note, and never
// under the document of the row shown before; the private file keeps the last document.
TEST_F(AsyncProcessDialogModelTest, AReturnValueThatDoesNotRenderIsShownAsTextNeverStale) {
    // Rows 0 to 4 hold a number, a document, text with a line break, a document that breaks its
    // own DTD, and nothing.
    Rows({u"42", u"<first/>", u"17\r\nrows", u"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a>text</a>", u""});
    page.SetRowSelected(0, true);
    AsyncProcessDialogModel model(page);
    ASSERT_TRUE(model.Open());
    // Row 0 is not XML, so nothing renders and no document has been rendered yet.
    EXPECT_EQ(model.Rendered(), nullptr);
    EXPECT_EQ(model.RenderCount(), 0u);
    EXPECT_EQ(model.Form(), AsyncProcessDialogModel::ReturnForm::Text);
    EXPECT_STREQ(model.ReturnValueNote(), AsyncProcessDialogModel::kNotXmlNote);

    ASSERT_TRUE(model.StepDown());
    ASSERT_NE(model.Rendered(), nullptr);
    EXPECT_EQ(model.Form(), AsyncProcessDialogModel::ReturnForm::Document);
    EXPECT_STREQ(model.ReturnValueNote(), "");
    // Saved to check that later rows that fail to render leave the file untouched.
    std::string saved = Content(model.TempXmlPath());
    EXPECT_NE(model.Rendered()->PlainText().find("<first/>"), std::string::npos);

    struct Case {
        const char* what;
        const char* arrived;
    };
    for (Case c : {Case{"a plain number", "17\r\nrows"},
                   Case{"breaks its own DTD", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a>text</a>"}}) {
        ASSERT_TRUE(model.StepDown()) << c.what;
        EXPECT_EQ(model.Rendered(), nullptr) << c.what;
        EXPECT_EQ(model.Form(), AsyncProcessDialogModel::ReturnForm::Text) << c.what;
        EXPECT_STREQ(model.ReturnValueNote(), AsyncProcessDialogModel::kNotXmlNote) << c.what;
        EXPECT_EQ(Utf8(model.ReturnValueAsArrived()), c.arrived) << c.what;
    }
    // After the two failures there is still just one render, and the file keeps row 1's document;
    // the model is now on row 3, process ID 103.
    EXPECT_EQ(model.RenderCount(), 1u);
    EXPECT_EQ(Content(model.TempXmlPath()), saved);
    EXPECT_EQ(Utf8(model.GetFields().processId), "103");

    // No return value yet: nothing at all, not even a note.
    ASSERT_TRUE(model.StepDown());
    EXPECT_EQ(model.Form(), AsyncProcessDialogModel::ReturnForm::Empty);
    EXPECT_STREQ(model.ReturnValueNote(), "");
    EXPECT_EQ(model.Rendered(), nullptr);
}

TEST_F(AsyncProcessDialogModelTest, TheTemporaryFileGoesWithTheDialog) {
    Rows({u"<a/>"});
    page.SetRowSelected(0, true);
    std::string path;
    {
        AsyncProcessDialogModel model(page);
        ASSERT_TRUE(model.Open());
        path = model.TempXmlPath();
        EXPECT_TRUE(Exists(path));
    }
    // Destroying the model deletes its file, leaving the scratch directory empty.
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(AsyncProcessDialogModelTest, WithoutATemporaryFileNothingRendersAndNothingBreaks) {
    // Points TMP at a directory that does not exist, so no private file can be made. The fixture's
    // value comes back when this variable goes out of scope.
    ScopedVariable missing("TMP", dir.File("missing").c_str());
    Rows({u"<a/>"});
    page.SetRowSelected(0, true);
    AsyncProcessDialogModel model(page);
    ASSERT_TRUE(model.Open());
    // Without a file the path is empty, and even a well-formed document is shown as text, with the
    // unsaved note instead of the not-XML one.
    EXPECT_EQ(model.TempXmlPath(), "");
    EXPECT_EQ(model.Rendered(), nullptr);
    EXPECT_EQ(model.Form(), AsyncProcessDialogModel::ReturnForm::Text);
    EXPECT_STREQ(model.ReturnValueNote(), AsyncProcessDialogModel::kUnsavedNote);
    EXPECT_EQ(Utf8(model.Title()), "Asynchronous process ID 100");
}

}  // namespace
}  // namespace farweave
