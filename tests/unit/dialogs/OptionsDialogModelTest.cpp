/*
 * Exercises the Options dialog model through its whole use. Built from Values or from
 * MonitorSettings, it turns them into Fields for the controls and reads typed Fields back on
 * Accept, ResetFile and BeginBrowse. ApplyAccepted then writes accepted values into the settings
 * and trims the message page. Fields are read in kReadOrder with the maximum first, so a refused
 * maximum returns a failure on that field and leaves later values as they were. The level list and
 * summary text are checked for the five levels and for a stored level the list cannot show.
 */
#include "dialogs/OptionsDialogModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "pages/DebugMessagePage.h"
#include "support/PresentedText.h"

namespace farweave {
namespace {

using Field = OptionsDialogModel::Field;
using testing::Utf8;

// Baseline values: maximum 500, newest first, no file output, an old log name and level 2. Tests
// compare against these to see what a call changed.
OptionsDialogModel::Values SomeValues() {
    OptionsDialogModel::Values values;
    values.maxMessages = 500;
    values.addAtEnd = 0;
    values.writeToFile = 0;
    values.fileName = WideString(u"/var/tmp/old.log");
    values.filterLevel = 2;
    return values;
}

TEST(OptionsDialogModelTest, SummaryForEachLevel) {
    const char* expected[] = {
        "Accept all messages",
        "Accept <Info,Warning,Error,Fatal errors> messages",
        "Accept <Warning,Error,Fatal errors> messages",
        "Accept <Error,Fatal errors> messages",
        "Accept <Fatal errors> messages",
    };
    // Level 0 accepts everything, and each higher level drops the lowest remaining type from the
    // bracketed list, so level 4 leaves only fatal errors.
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(Utf8(OptionsDialogModel::SummaryText(level)), expected[level]) << level;
    }
}

TEST(OptionsDialogModelTest, ListHoldsTheFiveLevelsAndSelectingOneTakesIt) {
    // LevelTexts is static, so the list does not depend on any model's values.
    auto texts = OptionsDialogModel::LevelTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(Utf8(texts[0]), "Success (this is the default message type)");
    EXPECT_EQ(Utf8(texts[4]), "Fatal errors");

    OptionsDialogModel model(SomeValues());
    // The initial selection is the stored level 2. SelectLevel(3) returns the new summary for the
    // dialog to show.
    EXPECT_EQ(model.InitialSelection(), 2);
    auto summary = model.SelectLevel(3);
    ASSERT_TRUE(summary);
    EXPECT_EQ(Utf8(*summary), "Accept <Error,Fatal errors> messages");
    // The level is returned by OK though the maximum was never touched.
    EXPECT_FALSE(model.Accept(model.FieldsFromValues()));
    EXPECT_EQ(model.GetValues().filterLevel, 3);
}

TEST(OptionsDialogModelTest, ALevelTheListDoesNotHoldSelectsNothingAndKeepsTheLevel) {
    OptionsDialogModel::Values values = SomeValues();
    values.filterLevel = 5;  // stored by hand: drops every message
    OptionsDialogModel model(values);
    // Level 5 has no list entry, so nothing starts selected. A change with no selection returns no
    // summary and keeps 5 in the values.
    EXPECT_EQ(model.InitialSelection(), std::nullopt);
    EXPECT_EQ(model.SelectLevel(std::nullopt), std::nullopt);
    EXPECT_EQ(model.GetValues().filterLevel, 5);
}

TEST(OptionsDialogModelTest, FieldsAreReadInOrderAndARefusedMaximumStopsTheRest) {
    // The checks after the refused Accept below rely on the maximum being read first.
    ASSERT_EQ(OptionsDialogModel::kReadOrder.front(), Field::Maximum);
    OptionsDialogModel model(SomeValues());
    OptionsDialogModel::Fields typed = model.FieldsFromValues();
    EXPECT_EQ(Utf8(typed.maximum), "500");
    // Every later field is changed as well, so the checks after a refused Accept can show that
    // none of them was taken.
    typed.maximum = WideString(u"4");
    typed.addAtEnd = true;
    typed.fileName = WideString(u"/var/tmp/new.log");
    typed.writeToFile = true;

    auto failure = model.Accept(typed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, Field::Maximum);
    EXPECT_EQ(Utf8(failure->message), "Please enter an integer between 5 and 5000.");
    // addAtEnd, fileName and writeToFile come after the maximum in the read order, so they keep
    // SomeValues' 0, old name and 0.
    EXPECT_EQ(model.GetValues().addAtEnd, 0);
    EXPECT_EQ(Utf8(model.GetValues().fileName), "/var/tmp/old.log");
    EXPECT_EQ(model.GetValues().writeToFile, 0);
    // Put back, the maximum shows as typed.
    EXPECT_EQ(Utf8(model.FieldsFromValues().maximum), "4");

    // Empty text fails the parse, so the message is the not-an-integer one, not the range one.
    typed.maximum = WideString(u"");
    failure = model.Accept(typed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(Utf8(failure->message), "Please enter a positive integer.");

    // " 5000 " is trimmed and sits on the upper bound, so Accept succeeds and the later fields are
    // taken at last. The booleans are stored as 1.
    typed.maximum = WideString(u" 5000 ");
    EXPECT_FALSE(model.Accept(typed));
    const auto& values = model.GetValues();
    EXPECT_EQ(values.maxMessages, 5000u);
    EXPECT_EQ(values.addAtEnd, 1);
    EXPECT_EQ(Utf8(values.fileName), "/var/tmp/new.log");
    EXPECT_EQ(values.writeToFile, 1);
}

TEST(OptionsDialogModelTest, WriteToFileEnablesTheFileControlsAtOnce) {
    OptionsDialogModel model(SomeValues());
    // writeToFile is 0 in SomeValues, so the file controls start disabled.
    EXPECT_FALSE(model.FileControlsEnabled());
    OptionsDialogModel::Fields typed = model.FieldsFromValues();
    typed.writeToFile = true;
    // WriteToFileClicked returns no failure and sets the enabled state from the typed box straight
    // away, before any Accept.
    EXPECT_FALSE(model.WriteToFileClicked(typed));
    EXPECT_TRUE(model.FileControlsEnabled());
    typed.writeToFile = false;
    EXPECT_FALSE(model.WriteToFileClicked(typed));
    EXPECT_FALSE(model.FileControlsEnabled());
}

TEST(OptionsDialogModelTest, BrowseStartsOnTheEarlierNameAndACancelledChooserKeepsTheTypedOne) {
    OptionsDialogModel model(SomeValues());
    OptionsDialogModel::Fields typed = model.FieldsFromValues();
    typed.fileName = WideString(u"/var/tmp/typed.log");

    // BeginBrowse reads the typed fields, but the chooser starts on the name held before that
    // reading, here the old one. The typed name is in the values afterwards.
    auto start = model.BeginBrowse(typed);
    EXPECT_EQ(Utf8(start.startName), "/var/tmp/old.log");
    EXPECT_FALSE(start.failure);
    // Chooser cancelled: the values as read go back into the fields.
    EXPECT_EQ(Utf8(model.FieldsFromValues().fileName), "/var/tmp/typed.log");

    // Reading the fields again now starts the chooser on the typed name; BrowseChosen then
    // replaces the held name with the chosen path.
    start = model.BeginBrowse(model.FieldsFromValues());
    EXPECT_EQ(Utf8(start.startName), "/var/tmp/typed.log");
    model.BrowseChosen(WideString(u"/home/me/chosen.log"));
    EXPECT_EQ(Utf8(model.FieldsFromValues().fileName), "/home/me/chosen.log");
}

TEST(OptionsDialogModelTest, ResetFileEmptiesTheFileAtOnceAndCancelLeavesTheSettings) {
    // A real file with one line in it, so emptying it to zero bytes can be seen.
    testing::ScratchDirectory dir;
    std::string path = dir.File("debug.log");
    std::ofstream(path) << "\"12:00:00\";\"old line\"\r\n";

    MonitorSettings settings;
    settings.OutputToFile = 1;
    settings.OutputFileName = WideString::FromUtf8(path);
    MonitorSettings before = settings;
    // FromSettings copies the settings into Values, and the model works on that copy. That is why
    // the settings still match the saved copy after ResetFile.
    OptionsDialogModel model(OptionsDialogModel::FromSettings(settings));
    OptionsDialogModel::Fields typed = model.FieldsFromValues();
    typed.maximum = WideString(u"42");
    // The typed 42 is in range, so reading succeeds and the named file is emptied at once, with no
    // failure returned.
    EXPECT_FALSE(model.ResetFile(typed));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // Cancel: the caller never reads the model.
    EXPECT_EQ(settings.MaxMessages, before.MaxMessages);
    EXPECT_EQ(settings.OutputFileName, before.OutputFileName);

    // A path that cannot be opened is left alone without a word.
    OptionsDialogModel::Fields bad = typed;
    bad.fileName = WideString::FromUtf8(dir.File("missing/dir/x.log"));
    EXPECT_FALSE(model.ResetFile(bad));
}

// The reset goes to the file the model holds after reading: a refused maximum stops the
// reading before the file name, so the name from before is the one emptied.
TEST(OptionsDialogModelTest, ResetFileEmptiesTheNameHeldAfterReading) {
    std::vector<std::string> reset;
    // The second argument is the reset action; here it records each path instead of touching the
    // disk.
    OptionsDialogModel model(SomeValues(),
                             [&](const WideString& path) { reset.push_back(Utf8(path)); });
    const std::string before = Utf8(model.GetValues().fileName);
    OptionsDialogModel::Fields typed = model.FieldsFromValues();
    typed.fileName = WideString(u"/var/tmp/typed.log");
    typed.maximum = WideString(u"4");
    // Maximum "4" is refused and ResetFile returns the failure, yet the name held from before is
    // still reset, as the first recorded path shows.
    EXPECT_TRUE(model.ResetFile(typed));
    typed.maximum = WideString(u"42");
    // With "42" accepted, reading reaches the file name, so the typed name is the one reset.
    EXPECT_FALSE(model.ResetFile(typed));
    EXPECT_EQ(reset, (std::vector<std::string>{before, "/var/tmp/typed.log"}));
}

TEST(OptionsDialogModelTest, AcceptedOptionsTrimWithTheOldEndThenTakeTheRest) {
    MonitorSettings settings;
    settings.MaxMessages = 500;
    settings.AddAtEnd = 0;  // newest at the top, so the bottom rows go
    DebugMessagePage page;
    page.SetUpColumns({});
    DebugMessagePage::Settings pageSettings;
    pageSettings.maxMessages = 500;
    // 100 messages go in under a page maximum of 500; the checks below show them newest first,
    // with message 99 in row 0.
    for (int i = 0; i < 100; ++i) {
        DebugMessagePage::Message message;
        message.clientName = WideString(u"c");
        message.text = WideString::Formatted(L"message %d", i);
        ASSERT_TRUE(page.AddMessage(message, pageSettings));
    }
    OptionsDialogModel::Values values = OptionsDialogModel::FromSettings(settings);
    values.maxMessages = 5;
    values.addAtEnd = 1;
    values.filterLevel = 3;
    // The trim uses the old AddAtEnd of 0, so rows go from the bottom and the newest stay. With
    // the new maximum 5, four rows remain: messages 99 down to 96.
    OptionsDialogModel::ApplyAccepted(values, settings, page);

    ASSERT_EQ(page.RowCount(), 4);
    EXPECT_EQ(testing::CellText(page, 0, 2), "message 99");
    EXPECT_EQ(testing::CellText(page, 3, 2), "message 96");
    // The settings take the new maximum, end and level only alongside the trim done with the old
    // ones.
    EXPECT_EQ(settings.MaxMessages, 5);
    EXPECT_EQ(settings.AddAtEnd, 1);
    EXPECT_EQ(settings.Filtering, 3);
}

}  // namespace
}  // namespace farweave
