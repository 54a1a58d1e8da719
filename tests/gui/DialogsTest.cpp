// The dialogs on their own: fields, buttons, focus after a refused field, stepping, the XML view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "support/InvoiceProcesses.h"
#include "support/PresentedText.h"
#include "ui/CAsyncProcessDlg.h"
#include "ui/CConnectDlg.h"
#include "ui/CMessageDlg.h"
#include "ui/COptionsDlg.h"
#include "ui/CStartProcessDlg.h"
#include "ui/CXmlView.h"

namespace farweave {
namespace {

// Records the boxes a dialog shows instead of showing them.
struct Boxes {
    std::vector<QString> texts;
    // The recorder keeps a pointer to this object, so a Boxes must outlive any dialog given its
    // recorder.
    CDialogBox::Show Recorder() {
        return [this](QWidget*, const QString& text) { texts.push_back(text); };
    }
};

// Shows the dialog and gives it the focus, so that focus moves can be seen.
void Activate(QWidget& dialog) {
    dialog.show();
    dialog.activateWindow();
    // focusWidget is read only for the active window, so the test waits for activation and fails
    // if it never comes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

class ScratchFile {
  public:
    // Each instance gets its own name from the process id and a counter shared by all instances,
    // so files within a run and across runs do not clash. The content is written in binary so CR
    // LF bytes stay as given, and the destructor removes the file.
    explicit ScratchFile(const std::string& content) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("fwdlg-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
                    .string();
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    const std::string& Path() const { return path_; }
    // Read from disk at every call, so it sees what the dialog did to the file.
    std::uintmax_t Size() const { return std::filesystem::file_size(path_); }

  private:
    static inline int counter_ = 0;
    std::string path_;
};

// Maximum 250 and level 2 are the values the opening test checks against; writing to file is on
// unless the caller passes 0.
OptionsDialogModel::Values SomeValues(const std::string& fileName = "/tmp/old.log",
                                      int writeToFile = 1) {
    OptionsDialogModel::Values values;
    values.maxMessages = 250;
    values.addAtEnd = 0;
    values.writeToFile = writeToFile;
    values.fileName = WideString(QString::fromStdString(fileName).toStdU16String());
    values.filterLevel = 2;
    return values;
}

TEST(OptionsDlgTest, OpensWithTheValuesTheLevelAndItsSummary) {
    // Opened with writing off, so the file controls start disabled.
    COptionsDlg dialog(nullptr, SomeValues("/tmp/old.log", 0));
    EXPECT_EQ(dialog.windowTitle(), Q("Options"));
    EXPECT_EQ(dialog.MaximumField()->text(), Q("250"));
    EXPECT_FALSE(dialog.AddAtEndBox()->isChecked());
    EXPECT_EQ(dialog.FileNameField()->text(), Q("/tmp/old.log"));
    EXPECT_EQ(dialog.LevelList()->count(), 5);
    // Row 2 of the five levels is current, matching filterLevel; the summary follows the row
    // chosen.
    EXPECT_EQ(dialog.LevelList()->currentRow(), 2);
    EXPECT_EQ(dialog.Summary()->text(), Q("Accept <Warning,Error,Fatal errors> messages"));
    // Writing to file is off: its controls wait for the box.
    EXPECT_FALSE(dialog.FileNameField()->isEnabled());
    EXPECT_FALSE(dialog.BrowseButton()->isEnabled());
    EXPECT_FALSE(dialog.ResetButton()->isEnabled());
    // Clicking turns writing on, and all three file controls follow the box.
    dialog.WriteToFileBox()->click();
    EXPECT_TRUE(dialog.FileNameField()->isEnabled());
    EXPECT_TRUE(dialog.BrowseButton()->isEnabled());
    EXPECT_TRUE(dialog.ResetButton()->isEnabled());

    dialog.LevelList()->setCurrentRow(0);
    EXPECT_EQ(dialog.Summary()->text(), Q("Accept all messages"));
    dialog.LevelList()->setCurrentRow(3);
    EXPECT_EQ(dialog.Summary()->text(), Q("Accept <Error,Fatal errors> messages"));
    // Accepting stores the level chosen last and writing as turned on by the click.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().filterLevel, 3);
    EXPECT_EQ(dialog.Values().writeToFile, 1);
}

TEST(OptionsDlgTest, ResetFileEmptiesTheFileAtOnceAndCancelKeepsTheValues) {
    // Only the size matters: the file goes from non-empty to zero bytes.
    ScratchFile file("line one\r\nline two\r\n");
    OptionsDialogModel::Values before = SomeValues(file.Path());
    COptionsDlg dialog(nullptr, before);
    dialog.MaximumField()->setText(Q("900"));
    // Reset truncates the file at once, before the dialog closes.
    dialog.ResetButton()->click();
    EXPECT_EQ(file.Size(), 0u);
    // Rejecting does not bring the content back: the file stays empty.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(file.Size(), 0u);
}

TEST(OptionsDlgTest, BrowseStartsOnTheEarlierNameAndShowsTheChosenPath) {
    std::vector<QString> starts;
    std::optional<QString> answer;
    COptionsDlg dialog(nullptr, SomeValues("/var/log/earlier.log"),
                       [&](QWidget*, const QString& start) {
                           starts.push_back(start);
                           return answer;
                       });
    dialog.FileNameField()->setText(Q("/typed/since.log"));
    dialog.BrowseButton()->click();
    ASSERT_EQ(starts.size(), 1u);
    // The first browse starts from the name the dialog opened with, not the one typed since.
    EXPECT_EQ(starts[0], Q("/var/log/earlier.log"));
    // Cancelled: the values as read, the typed name among them.
    EXPECT_EQ(dialog.FileNameField()->text(), Q("/typed/since.log"));

    answer = Q("/chosen/file.log");
    dialog.BrowseButton()->click();
    ASSERT_EQ(starts.size(), 2u);
    // By the second browse the typed name has become the start, since the cancelled browse read
    // the fields back.
    EXPECT_EQ(starts[1], Q("/typed/since.log"));
    EXPECT_EQ(dialog.FileNameField()->text(), Q("/chosen/file.log"));
    dialog.accept();
    // Accepting keeps the chosen path.
    EXPECT_EQ(dialog.Values().fileName.ToNarrow(), "/chosen/file.log");
}

TEST(OptionsDlgTest, ARefusedMaximumShowsItsMessageAndTakesTheFocusSelected) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Numbers below 5 or above 5000 get the range message; empty or negative text gets the
    // positive-integer message.
    const Case cases[] = {
        {"4", "Please enter an integer between 5 and 5000."},
        {"5001", "Please enter an integer between 5 and 5000."},
        {"", "Please enter a positive integer."},
        {"-1", "Please enter a positive integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Boxes boxes;
        // No file chooser is given, and boxes are recorded instead of shown.
        COptionsDlg dialog(nullptr, SomeValues(), {}, boxes.Recorder());
        Activate(dialog);
        // Focus is put on another field first, so the move to the maximum field can be seen.
        dialog.FileNameField()->setFocus();
        dialog.MaximumField()->setText(Q(c.text));
        dialog.accept();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], Q(c.message));
        // A refused accept keeps the dialog open, moves focus to the refused field and selects all
        // of its text.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), dialog.MaximumField());
        EXPECT_EQ(dialog.MaximumField()->selectedText(), Q(c.text));
    }
}

TEST(ConnectDlgTest, ShowsTheServerAndPortAndReturnsWhatWasTyped) {
    CConnectDlg dialog(nullptr, WideString(u"broker.local"), 7001);
    EXPECT_EQ(dialog.windowTitle(), Q("Connect to server"));
    EXPECT_EQ(dialog.ServerField()->text(), Q("broker.local"));
    EXPECT_EQ(dialog.PortField()->text(), Q("7001"));
    // Spaces and tabs around the port are accepted, " 0\t" reading as 0, and an empty server comes
    // back empty.
    dialog.ServerField()->setText(Q(""));
    dialog.PortField()->setText(Q(" 0\t"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Server().IsEmpty());
    EXPECT_EQ(dialog.Port(), 0u);
}

TEST(ConnectDlgTest, ABadPortShowsTheMessageAndSelectsThePort) {
    // Empty, negative and non-numeric ports all get the same message, and Port() keeps the value
    // the dialog opened with.
    for (const char* text : {"", "-1", "12x"}) {
        SCOPED_TRACE(text);
        Boxes boxes;
        CConnectDlg dialog(nullptr, WideString(u"broker.local"), 7001, boxes.Recorder());
        Activate(dialog);
        dialog.ServerField()->setFocus();
        dialog.PortField()->setText(Q(text));
        dialog.accept();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], Q("Please enter a positive integer."));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(QApplication::focusWidget(), dialog.PortField());
        EXPECT_EQ(dialog.PortField()->selectedText(), Q(text));
        EXPECT_EQ(dialog.Port(), 7001u);
    }
}

// A port TCP cannot hold is refused with the value and the range; 65535 and 0 pass.
TEST(ConnectDlgTest, APortOutOfRangeIsRefusedWithItsValueAndTheRange) {
    struct Case {
        const char* text;
        const char* message;  // none: accepted
        std::uint32_t port;
    };
    // On refusal Port() stays 7001, and the message repeats the typed number without its spaces,
    // e.g. " 65536 " shows as 65536. 4294967295 is the largest uint32_t value, so it is refused by
    // the range and not by overflow.
    const Case cases[] = {
        {"70000",
         "The port 70000 is out of range: enter a number from 0 to 65535 (0 connects to port "
         "7250).",
         7001},
        {" 65536 ",
         "The port 65536 is out of range: enter a number from 0 to 65535 (0 connects to port "
         "7250).",
         7001},
        {"4294967295",
         "The port 4294967295 is out of range: enter a number from 0 to 65535 (0 connects to "
         "port 7250).",
         7001},
        {"65535", nullptr, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Boxes boxes;
        CConnectDlg dialog(nullptr, WideString(u"broker.local"), 7001, boxes.Recorder());
        Activate(dialog);
        dialog.PortField()->setText(Q(c.text));
        dialog.accept();
        EXPECT_EQ(dialog.Port(), c.port);
        // No message expected: no box, the dialog accepted and the port taken as typed.
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            continue;
        }
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], Q(c.message));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(QApplication::focusWidget(), dialog.PortField());
        // The selection is the text as typed, spaces included.
        EXPECT_EQ(dialog.PortField()->selectedText(), Q(c.text));
    }
}

TEST(StartProcessDlgTest, StartTakesThePathAsTypedEvenEmpty) {
    // The path is not checked at all: an empty one is accepted.
    CStartProcessDlg empty(nullptr);
    EXPECT_EQ(empty.windowTitle(), Q("Start a periodic process"));
    empty.accept();
    EXPECT_EQ(empty.result(), QDialog::Accepted);
    EXPECT_TRUE(empty.ProcessPath().IsEmpty());

    CStartProcessDlg typed(nullptr);
    // Typed with key events rather than setText, so the field's own input handling applies; the
    // surrounding spaces are kept.
    QTest::keyClicks(typed.PathField(), Q(" C:\\Jobs\\nightly.prc "));
    typed.accept();
    EXPECT_EQ(typed.ProcessPath().ToNarrow(), " C:\\Jobs\\nightly.prc ");
}

class MessageDlgTest : public ::testing::Test {
  protected:
    // Four messages added at the end with client ids 0 to 3, so row i holds client i; each text
    // carries a tab and a CR LF to show how the dialog renders them.
    void SetUp() override {
        page.SetUpColumns({});
        DebugMessagePage::Settings settings;
        settings.addAtEnd = true;
        for (int i = 0; i < 4; ++i) {
            DebugMessagePage::Message message;
            message.clientName = WideString(u"importer");
            message.clientId = i;
            message.text =
                WideString(QString(Q("message %1\tcolumn\r\nnext")).arg(i).toStdU16String());
            ASSERT_TRUE(page.AddMessage(message, settings));
        }
    }
    DebugMessagePage page;
};

TEST_F(MessageDlgTest, StepsBetweenTheFirstAndTheLastRow) {
    page.SetRowSelected(1, true);
    CMessageDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    // Row 1 of 4, numbered from 1 in the title; the client field shows id and name.
    EXPECT_EQ(dialog.windowTitle(), Q("Message 2 / 4"));
    EXPECT_EQ(dialog.ClientField()->text(), Q("1 - importer"));
    EXPECT_TRUE(dialog.ClientField()->isReadOnly());
    EXPECT_TRUE(dialog.MessageField()->isReadOnly());
    // CR LF becomes a single line feed, and the tab is kept.
    EXPECT_EQ(dialog.MessageField()->toPlainText(), Q("message 1\tcolumn\nnext"));
    EXPECT_FALSE(dialog.UpButton()->icon().isNull());
    EXPECT_FALSE(dialog.DownButton()->icon().isNull());
    EXPECT_TRUE(dialog.UpButton()->isEnabled());

    dialog.UpButton()->click();
    EXPECT_EQ(dialog.Model().CurrentRow(), 0);
    EXPECT_FALSE(dialog.UpButton()->isEnabled());
    EXPECT_TRUE(dialog.DownButton()->isEnabled());

    // Five clicks from row 0 run past the last row; the dialog stops on row 3, and Down stays
    // enabled there.
    for (int i = 0; i < 5; ++i) {
        dialog.DownButton()->click();
    }
    EXPECT_EQ(dialog.Model().CurrentRow(), 3);
    EXPECT_EQ(dialog.windowTitle(), Q("Message 4 / 4"));
    EXPECT_TRUE(dialog.UpButton()->isEnabled());
    EXPECT_TRUE(dialog.DownButton()->isEnabled());
    EXPECT_EQ(dialog.ClientField()->text(), Q("3 - importer"));
}

// The model gives line feeds alone: each line break of the message is one line in the view.
TEST(MessageDlgLines, EachLineBreakIsOneLine) {
    struct Case {
        const char16_t* sent;
        const char* shown;
        int lines;
    };
    // Each line break counts: "tab\there\n\n" gives three blocks, the last two empty.
    const Case cases[] = {
        {u"one\r\ntwo\nthree", "one\ntwo\nthree", 3},
        {u"tab\there\r\n\r\n", "tab\there\n\n", 3},
    };
    for (const Case& c : cases) {
        DebugMessagePage page;
        page.SetUpColumns({});
        DebugMessagePage::Message message;
        message.text = WideString(c.sent);
        ASSERT_TRUE(page.AddMessage(message, {}));
        page.SetRowSelected(0, true);
        CMessageDlg dialog(page, nullptr);
        ASSERT_TRUE(dialog.Open());
        EXPECT_EQ(dialog.MessageField()->toPlainText().toStdString(), c.shown);
        EXPECT_EQ(dialog.MessageField()->document()->blockCount(), c.lines) << c.shown;
    }
}

// Messages that arrive while the dialog is open move the rows under it: "P" and "N" go from
// the message shown, not from its old row number, whichever end new messages are added at.
TEST_F(MessageDlgTest, StepsByMessageWhileNewMessagesArrive) {
    // Row 1 holds client 1; atTop keeps its default settings, which add the two new messages at
    // the top.
    page.SetRowSelected(1, true);
    CMessageDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    ASSERT_EQ(dialog.ClientField()->text(), Q("1 - importer"));
    DebugMessagePage::Settings atTop;
    for (int i = 10; i < 12; ++i) {
        DebugMessagePage::Message message;
        message.clientName = WideString(u"gateway");
        message.clientId = i;
        message.text = WideString(u"new");
        ASSERT_TRUE(page.AddMessage(message, atTop));
    }
    // Rows now: 11, 10, 0, 1, 2, 3.
    dialog.DownButton()->click();
    // Down from client 1, now row 3, goes to client 2 at row 4, and the page's selection follows
    // the dialog.
    EXPECT_EQ(dialog.ClientField()->text(), Q("2 - importer"));
    EXPECT_EQ(dialog.windowTitle(), Q("Message 5 / 6"));
    EXPECT_EQ(page.SelectedRow(), 4);
    dialog.UpButton()->click();
    dialog.UpButton()->click();
    EXPECT_EQ(dialog.ClientField()->text(), Q("importer"));  // client 0 shows its name only
    // Two ups from client 2 pass client 1 and reach client 0 at row 2; Up stays enabled because
    // two rows lie above it.
    EXPECT_EQ(dialog.Model().CurrentRow(), 2);
    EXPECT_TRUE(dialog.UpButton()->isEnabled());

    // The oldest messages trimmed away above the one shown (adding at the end trims the top).
    DebugMessagePage::Settings atEnd;
    atEnd.addAtEnd = true;
    atEnd.maxMessages = 5;
    DebugMessagePage::Message last;
    last.clientName = WideString(u"gateway");
    last.clientId = 20;
    // Seven rows against a maximum of 5 lose the two at the top, 11 and 10, so client 0 moves from
    // row 2 to row 0.
    ASSERT_TRUE(page.AddMessage(last, atEnd));
    // Rows now: 0, 1, 2, 3, 20.
    EXPECT_EQ(dialog.Model().CurrentRow(), 0);
    EXPECT_FALSE(dialog.Model().UpEnabled());
    dialog.DownButton()->click();
    EXPECT_EQ(dialog.ClientField()->text(), Q("1 - importer"));
    EXPECT_EQ(dialog.windowTitle(), Q("Message 2 / 5"));
    dialog.UpButton()->click();
    EXPECT_EQ(dialog.ClientField()->text(), Q("importer"));
    EXPECT_FALSE(dialog.UpButton()->isEnabled());
}

// A message trimmed off the list while it is shown: the title no longer gives it a number, and
// the steps go from where it stood, not from its old row number.
TEST_F(MessageDlgTest, AMessageTrimmedAwayStepsFromWhereItStood) {
    // Client 2 at row 2; with maxMessages 4 and new messages at the top, each addition drops a row
    // from the end.
    page.SetRowSelected(2, true);
    CMessageDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    ASSERT_EQ(dialog.windowTitle(), Q("Message 3 / 4"));
    // Two new ones at the top of a list of four push clients 2 and 3 off its end.
    DebugMessagePage::Settings atTop;
    atTop.maxMessages = 4;
    for (int i = 10; i < 12; ++i) {
        DebugMessagePage::Message message;
        message.clientName = WideString(u"gateway");
        message.clientId = i;
        ASSERT_TRUE(page.AddMessage(message, atTop));
        // ListChanged is called after each addition, so the dialog catches up with every change.
        dialog.ListChanged();
    }
    // Rows now: 11, 10, 0, 1.
    EXPECT_EQ(dialog.windowTitle(), Q("Message"));
    EXPECT_EQ(dialog.ClientField()->text(), Q("2 - importer"));
    // Nothing stood below it any more; above it stood client 1.
    dialog.DownButton()->click();
    // Down does nothing, since no row followed it.
    EXPECT_EQ(dialog.ClientField()->text(), Q("2 - importer"));
    EXPECT_TRUE(dialog.UpButton()->isEnabled());
    dialog.UpButton()->click();
    EXPECT_EQ(dialog.ClientField()->text(), Q("1 - importer"));
    // Up goes to client 1, which is now the last row, 4 of 4.
    EXPECT_EQ(dialog.windowTitle(), Q("Message 4 / 4"));

    // Messages that come while it shows keep its number current.
    DebugMessagePage::Message newest;
    newest.clientName = WideString(u"gateway");
    newest.clientId = 12;
    DebugMessagePage::Settings longer;
    // Default settings add at the top, so client 1 moves to row 5 of 5.
    ASSERT_TRUE(page.AddMessage(newest, longer));
    dialog.ListChanged();
    EXPECT_EQ(dialog.windowTitle(), Q("Message 5 / 5"));
}

// "P" and "N" pass over the rows the list's filter hides.
TEST_F(MessageDlgTest, StepsOnlyThroughTheRowsShown) {
    // Rows 1 and 2 are hidden; the filter is cleared at the end of the test.
    page.SetRowVisibility([](int row) { return row != 1 && row != 2; });
    page.SetRowSelected(0, true);
    CMessageDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    EXPECT_FALSE(dialog.UpButton()->isEnabled());
    dialog.DownButton()->click();
    EXPECT_EQ(dialog.ClientField()->text(), Q("3 - importer"));
    EXPECT_EQ(dialog.Model().CurrentRow(), 3);
    dialog.DownButton()->click();
    // Down from row 3 stays put, since it is the last visible row.
    EXPECT_EQ(dialog.Model().CurrentRow(), 3);
    dialog.UpButton()->click();
    // Up from row 3 skips the hidden rows back to row 0.
    EXPECT_EQ(dialog.Model().CurrentRow(), 0);
    EXPECT_FALSE(dialog.UpButton()->isEnabled());
    page.SetRowVisibility({});
}

TEST_F(MessageDlgTest, NothingSelectedOpensNothing) {
    // No row selected: Open fails and the title stays the plain one.
    CMessageDlg dialog(page, nullptr);
    EXPECT_FALSE(dialog.Open());
    EXPECT_EQ(dialog.windowTitle(), Q("Message"));
}

class AsyncProcessDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page.SetUpColumns({});
        // Three processes, read by the tests below as IDs 100, 101 and 102: XML after leading
        // spaces and a line break, a bare number, and XML with an attribute.
        testing::ApplyInvoiceProcesses(
            page, {u"  \r\n<result><code>0</code></result>", u"42", u"<b x=\"1\">two</b>"});
    }
    AsyncProcessPage page;
};

TEST_F(AsyncProcessDlgTest, ShowsTheFieldsAndTheDocument) {
    page.SetRowSelected(0, true);
    CAsyncProcessDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    EXPECT_EQ(dialog.windowTitle(), Q("Asynchronous process ID 100"));
    EXPECT_EQ(dialog.ProcessIdField()->text(), Q("100"));
    EXPECT_EQ(dialog.ObjectField()->text(), Q("Invoice"));
    EXPECT_EQ(dialog.OperationField()->text(), Q("Post"));
    EXPECT_EQ(dialog.StatusField()->text(), Q("Complete"));
    // The times are compared with the page's own cell text, not with a fixed string.
    EXPECT_EQ(dialog.StartTimeField()->text(), QString::fromStdString(testing::CellText(
                                                   page, 0, AsyncProcessPage::kStartTimeColumn)));
    EXPECT_EQ(dialog.EndTimeField()->text(),
              QString::fromStdString(testing::CellText(page, 0, AsyncProcessPage::kEndTimeColumn)));
    EXPECT_FALSE(dialog.EndTimeField()->text().isEmpty());
    EXPECT_EQ(dialog.MessageField()->toPlainText(), Q("posted\nchecked\nclosed"));
    for (QLineEdit* field :
         {dialog.ProcessIdField(), dialog.ObjectField(), dialog.EndTimeField()}) {
        EXPECT_TRUE(field->isReadOnly());
    }
    // The leading whitespace does not stop the first return from being shown as a document.
    EXPECT_TRUE(dialog.XmlView()->isReadOnly());
    QString document = dialog.XmlView()->toPlainText();
    EXPECT_TRUE(document.contains(Q("<result>"))) << document.toStdString();
    EXPECT_TRUE(document.contains(Q("<code>"))) << document.toStdString();
    // Up is disabled on row 0.
    EXPECT_FALSE(dialog.UpButton()->isEnabled());
}

// A return value that is not XML is shown as the text it is, under a one-line note, never
// under the document of the process shown before.
TEST_F(AsyncProcessDlgTest, APlainNumberIsShownAsTextNeverAsTheDocumentBefore) {
    page.SetRowSelected(0, true);
    CAsyncProcessDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    QString first = dialog.XmlView()->toPlainText();
    ASSERT_TRUE(first.contains(Q("<result>")));

    // Row 1's return, 42, is not XML: the view shows the note, a line feed and the raw text.
    dialog.DownButton()->click();
    EXPECT_EQ(dialog.ProcessIdField()->text(), Q("101"));
    EXPECT_EQ(dialog.XmlView()->toPlainText(), Q(AsyncProcessDialogModel::kNotXmlNote) + Q("\n42"));
    EXPECT_TRUE(dialog.UpButton()->isEnabled());

    dialog.DownButton()->click();
    // Row 2 is XML again, so the note is gone.
    EXPECT_TRUE(dialog.XmlView()->toPlainText().contains(Q("two")));
    EXPECT_FALSE(dialog.XmlView()->toPlainText().contains(Q("Not an XML")));
    // The last row: "N" changes nothing.
    dialog.DownButton()->click();
    EXPECT_EQ(dialog.ProcessIdField()->text(), Q("102"));
    EXPECT_EQ(dialog.Model().CurrentRow(), 2);

    // Back to the first document after the text.
    dialog.UpButton()->click();
    dialog.UpButton()->click();
    // Two ups bring back the first document, identical to the first showing.
    EXPECT_EQ(dialog.XmlView()->toPlainText(), first);
}

// A process that leaves the list while it is shown: "N" goes to the one that followed it and
// "P" to the one before it, skipping none.
TEST_F(AsyncProcessDlgTest, AProcessThatVanishedStepsFromWhereItStood) {
    // Five more returns are applied; the checks below read rows 0 to 4 as IDs 100 to 104.
    testing::ApplyInvoiceProcesses(page, {u"a", u"b", u"c", u"d", u"e"});
    page.SetRowSelected(1, true);
    CAsyncProcessDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    ASSERT_EQ(dialog.ProcessIdField()->text(), Q("101"));

    // The next refresh has lost 101.
    AsyncProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    for (int row : {0, 2, 3, 4}) {
        fetch.records.push_back(*page.RowRecord(row));
    }
    page.ApplyProcesses(fetch);
    dialog.ListChanged();
    // Down from the vanished 101 goes to 102, which followed it.
    dialog.DownButton()->click();
    EXPECT_EQ(dialog.ProcessIdField()->text(), Q("102"));

    // 102 goes as well: "N" goes to 103, which followed it, and "P" from there to 100.
    fetch.records.clear();
    // Rows 0, 2 and 3 of the list as it stands, 100, 102, 103, 104, keep 100, 103 and 104.
    for (int row : {0, 2, 3}) {
        fetch.records.push_back(*page.RowRecord(row));
    }
    page.ApplyProcesses(fetch);
    dialog.ListChanged();
    dialog.DownButton()->click();
    EXPECT_EQ(dialog.ProcessIdField()->text(), Q("103"));
    dialog.UpButton()->click();
    EXPECT_EQ(dialog.ProcessIdField()->text(), Q("100"));
}

TEST_F(AsyncProcessDlgTest, APlainNumberFirstShowsItsTextWithTheNote) {
    // Opening straight on the number shows the note too, with no earlier document involved.
    page.SetRowSelected(1, true);
    CAsyncProcessDlg dialog(page, nullptr);
    ASSERT_TRUE(dialog.Open());
    EXPECT_EQ(dialog.XmlView()->toPlainText(), Q(AsyncProcessDialogModel::kNotXmlNote) + Q("\n42"));
}

// Every piece of the document and the note read on a light and on a dark palette: at least
// 4.5:1 against the view's background.
TEST_F(AsyncProcessDlgTest, TheDocumentsColoursReadOnLightAndDarkPalettes) {
    // Row 0 holds a document with a declaration, a DOCTYPE with element, attribute-list and entity
    // declarations, a comment, an attribute, an entity reference, CDATA and a processing
    // instruction; row 1 holds the plain number.
    testing::ApplyInvoiceProcesses(page,
                                   {u"<?xml version=\"1.0\"?><!DOCTYPE r [<!ELEMENT r (#PCDATA)>"
                                    u"<!ATTLIST r a CDATA #IMPLIED><!ENTITY e \"x\">]><!-- c -->"
                                    u"<r a=\"v\">t &e;<![CDATA[d]]><?pi x?></r>",
                                    u"42"});
    struct Case {
        const char* name;
        QPalette palette;
    };
    for (const Case& c :
         {Case{"light", QApplication::style()->standardPalette()}, Case{"dark", DarkPalette()}}) {
        ScopedPalette palette(c.palette);
        for (int row = 0; row < 2; ++row) {
            // Cleared first, so only one row is selected when each dialog opens.
            page.ClearSelection();
            page.SetRowSelected(row, true);
            CAsyncProcessDlg dialog(page, nullptr);
            ASSERT_TRUE(dialog.Open());
            CXmlView* view = dialog.XmlView();
            // Base is the view's background role, the colour every fragment is measured against.
            QColor paper = view->palette().color(QPalette::Base);
            int pieces = 0;
            for (QTextBlock block = view->document()->begin(); block.isValid();
                 block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    QTextFragment fragment = it.fragment();
                    // Whitespace-only fragments carry no visible ink, so they are skipped.
                    if (fragment.text().trimmed().isEmpty()) {
                        continue;
                    }
                    ++pieces;
                    // A fragment is a run of one character format, so each colour change is
                    // checked once.
                    QColor ink = fragment.charFormat().foreground().color();
                    EXPECT_GE(ContrastRatio(ink, paper), 4.5)
                        << c.name << " '" << fragment.text().toStdString() << "' "
                        << ink.name().toStdString() << " on " << paper.name().toStdString();
                }
            }
            // More than 10 pieces for the full document and more than 1 for the note with the
            // number, so the loop cannot pass by finding nothing to check.
            EXPECT_GT(pieces, row == 0 ? 10 : 1) << c.name;
        }
    }
}

TEST_F(AsyncProcessDlgTest, TheTemporaryFileGoesWithTheDialog) {
    page.SetRowSelected(0, true);
    std::string path;
    {
        // The dialog lives only in this block; its destruction must remove the temporary XML file.
        CAsyncProcessDlg dialog(page, nullptr);
        ASSERT_TRUE(dialog.Open());
        path = dialog.Model().TempXmlPath();
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace farweave
