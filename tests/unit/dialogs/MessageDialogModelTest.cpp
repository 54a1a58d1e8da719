/*
 * Drives MessageDialogModel over a real DebugMessagePage: messages are added, a row is selected,
 * and the model opened on the page must show that row's title, client, time and text. Text is
 * checked against what was sent. The round trip through the page must undo the list's own escapes,
 * yet keep backslashes that were already in a message. The stepping test checks that moving the
 * model also moves the page's selection, and that it stops at the first and last rows.
 */
#include "dialogs/MessageDialogModel.h"

#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "pages/DebugMessagePage.h"
#include "support/PresentedText.h"

namespace farweave {
namespace {

using testing::Utf8;

struct ShownCase {
    std::u16string sent;
    std::string shown;
};

// The dialog reads the record, not the list's one-line text: what looks like an escape in a
// message is the message's own text.
const ShownCase kShownCases[] = {
    {u"plain", "plain"},
    {u"a\\tb", "a\\tb"},
    {u"C:\\new\\table", "C:\\new\\table"},
    {u"x\\ny", "x\\ny"},
    {u"trailing\\", "trailing\\"},
    {u"\\\\n", "\\\\n"},
    {u"line\r\nnext\tcol", "line\nnext\tcol"},
};

class ShownTextTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, TheDialogShowsTheMessageAsSentBackslashesAndAll) {
    const ShownCase& c = GetParam();
    // Each case gets a fresh one-row page with row 0 selected before the model is built, so Open
    // has a row to show.
    DebugMessagePage page;
    page.SetUpColumns({});
    DebugMessagePage::Message message;
    message.text = WideString(c.sent);
    ASSERT_TRUE(page.AddMessage(message, {}));
    page.SetRowSelected(0, true);
    MessageDialogModel model(page);
    ASSERT_TRUE(model.Open());
    EXPECT_EQ(Utf8(model.Message()), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, ShownTextTest, ::testing::ValuesIn(kShownCases));

class MessageDialogModelTest : public ::testing::Test {
  protected:
    // Ten messages with client ids 0 to 9 and addAtEnd set, so row i holds message i. Each text
    // carries a CRLF and a tab for the escape checks.
    void SetUp() override {
        page.SetUpColumns({});
        DebugMessagePage::Settings settings;
        settings.addAtEnd = true;
        for (int i = 0; i < 10; ++i) {
            DebugMessagePage::Message message;
            message.clientName = WideString(u"worker");
            message.clientId = i;
            message.text = WideString::Formatted(L"line %d\r\nnext\tcolumn", i);
            ASSERT_TRUE(page.AddMessage(message, settings));
        }
    }
    DebugMessagePage page;
};

TEST_F(MessageDialogModelTest, ShowsTheSelectedRowWithItsEscapesUndone) {
    page.SetRowSelected(2, true);
    MessageDialogModel model(page);
    // Before Open the title has no position. After it, the title holds the 1-based row and the row
    // count: row 2 of 10 gives "Message 3 / 10".
    EXPECT_EQ(Utf8(model.Title()), "Message");
    ASSERT_TRUE(model.Open());
    EXPECT_EQ(model.CurrentRow(), 2);
    EXPECT_EQ(Utf8(model.Title()), "Message 3 / 10");
    // Client shows the id, then " - ", then the client name.
    EXPECT_EQ(Utf8(model.Client()), "2 - worker");
    // Time is compared with the page's own cell in column 1 for the same row, so the check does
    // not depend on the time the page recorded.
    EXPECT_EQ(Utf8(model.Time()), testing::CellText(page, 2, 1));
    // The CRLF comes back as a single LF; the tab is kept as is.
    EXPECT_EQ(Utf8(model.Message()), "line 2\nnext\tcolumn");
}

// What the broker sent, through the list's escapes and back: every line break becomes one line
// feed, and a carriage return that breaks no line stays where it was.
TEST_F(MessageDialogModelTest, LineBreaksComeBackAsLineFeedsAndLoneReturnsStay) {
    struct Case {
        std::u16string sent;
        std::string shown;
    };
    // For "a\r\r\nb", the CRLF becomes an LF and the return before it stays, giving "a\r\nb".
    const Case cases[] = {
        {u"a\r\nb\nc", "a\nb\nc"},   {u"progress 10%\rprogress 20%", "progress 10%\rprogress 20%"},
        {u"a\r\r\nb", "a\r\nb"},     {u"\n\r\n", "\n\n"},
        {u"tab\there", "tab\there"},
    };
    for (const Case& c : cases) {
        DebugMessagePage single;
        single.SetUpColumns({});
        DebugMessagePage::Message message;
        message.text = WideString(c.sent);
        ASSERT_TRUE(single.AddMessage(message, {}));
        single.SetRowSelected(0, true);
        MessageDialogModel model(single);
        ASSERT_TRUE(model.Open());
        EXPECT_EQ(Utf8(model.Message()), c.shown) << Utf8(WideString(c.sent));
    }
}

TEST_F(MessageDialogModelTest, SteppingRetitlesAndStopsAtBothEnds) {
    page.SetRowSelected(0, true);
    MessageDialogModel model(page);
    ASSERT_TRUE(model.Open());
    EXPECT_FALSE(model.UpEnabled());
    // At row 0, StepUp returns false and leaves the model where it was. StepDown then moves to row
    // 1, and the page's selection follows.
    EXPECT_FALSE(model.StepUp());
    ASSERT_TRUE(model.StepDown());
    EXPECT_TRUE(model.UpEnabled());
    EXPECT_EQ(Utf8(model.Title()), "Message 2 / 10");
    EXPECT_EQ(Utf8(model.Client()), "1 - worker");
    EXPECT_EQ(page.SelectedRow(), 1);

    // Selecting row 9 on the same page gives a second model that opens on the last row, where
    // StepDown fails and the title stays "10 / 10".
    page.SetRowSelected(9, true);
    MessageDialogModel last(page);
    ASSERT_TRUE(last.Open());
    EXPECT_FALSE(last.StepDown());
    EXPECT_EQ(Utf8(last.Title()), "Message 10 / 10");
}

}  // namespace
}  // namespace farweave
