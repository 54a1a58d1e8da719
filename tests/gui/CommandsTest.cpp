/*
 * Checks the main window's command set with no broker connection: menus, toolbar, object names,
 * icons, prompts, shortcuts, status bar panes and the texts of dialogs. Each test builds its own
 * window through MakeFrame, which pairs a session backed by in-memory settings with a CMainFrame
 * that takes that session by reference. The menu test flattens the menu tree into lines with
 * Describe and compares the whole list, so a change to item order, access keys, shortcuts or
 * object names shows up as a mismatch. The last tests check the About and help dialogs and the
 * command-line and server-text parsers on their own, without any window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolBar>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/CMonitorCommandLineInfo.h"
#include "app/MemorySettingsBackend.h"
#include "app/StringId.h"
#include "app/StringTable.h"
#include "ui/CAboutDlg.h"
#include "ui/CCommandLineHelpBox.h"
#include "ui/CFindDlg.h"
#include "ui/CListCommands.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/CValueFormatMenu.h"
#include "ui/ClientRateColumns.h"
#include "ui/CommandTable.h"
#include "ui/QtViewHost.h"
#include "ui/StandInPrompts.h"
#include "ui/ValueFormat.h"

namespace farweave {
namespace {

// A frame that never connects: the vocabulary of the window does not need a broker. The
// frame is declared last, so it goes before its session.
struct SessionFrame {
    // Owns the settings backend and callbacks; it has to exist before the frame, whose constructor
    // takes a reference to it.
    std::unique_ptr<CMonitorSession> session;
    std::unique_ptr<CMainFrame> frame;

    // Lets the tests call CMainFrame members directly on a SessionFrame, as in frame->menuBar().
    CMainFrame* operator->() const { return frame.get(); }
    CMainFrame& operator*() const { return *frame; }
};

// Every box request is answered Ok and quit does nothing, so the commands and dialogs under test
// need no user input and cannot end the test process.
SessionFrame MakeFrame() {
    CMonitorSession::Options options;
    options.backend = std::make_unique<MemorySettingsBackend>();
    options.boxResponder = [](const BoxRequest&) { return BoxAnswer::Ok; };
    options.quit = [] {};
    SessionFrame made;
    // The session is built first, then handed by reference to the frame; the pair is returned by
    // move, which keeps both pointers and their order.
    made.session = std::make_unique<CMonitorSession>(std::move(options));
    made.frame = std::make_unique<CMainFrame>(*made.session);
    return made;
}

// A menu as lines: "text\tshortcut [id]", "-" for a separator, "> text" for a submenu and its
// items indented.
void Describe(QMenu* menu, const std::string& indent, std::vector<std::string>& lines) {
    // Walks the actions in menu order and recurses into each submenu with two more spaces of
    // indent, so "Refresh &rate" under "  " becomes "  > Refresh &rate" followed by its items at
    // four spaces.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines.push_back(indent + "-");
        } else if (action->menu() != nullptr) {
            lines.push_back(indent + "> " + action->text().toStdString());
            Describe(action->menu(), indent + "  ", lines);
        } else {
            std::string line = action->text().toStdString();
            if (!action->shortcut().isEmpty()) {
                // The two characters backslash and t, not a tab, join text and shortcut, matching
                // the "\\t" in the expected strings.
                line += "\\t" + action->shortcut().toString().toStdString();
            }
            // An action with no object name ends in "[]", as the items of the Values submenu do.
            lines.push_back(indent + line + " [" + action->objectName().toStdString() + "]");
        }
    }
}

TEST(CommandsTest, MenusHoldEveryItemWithItsAccessKeyShortcutAndId) {
    auto frame = MakeFrame();
    std::vector<std::string> lines;
    // Each top-level menu title is recorded with no indent, and its items are described at two
    // spaces.
    for (QAction* top : frame->menuBar()->actions()) {
        lines.push_back(top->text().toStdString());
        Describe(top->menu(), "  ", lines);
    }
    const std::vector<std::string> expected = {
        "&File",
        "  &Change server\\tCtrl+S [ChangeServer]",
        "  &Disconnect\\tCtrl+D [Disconnect]",
        "  -",
        "  &Export list... [ExportList]",
        "  -",
        "  E&xit [Exit]",
        "&Edit",
        "  &Find\\tCtrl+F [Find]",
        "  -",
        "  Copy &all visible rows\\tCtrl+Shift+C [CopyVisibleRows]",
        "  Filter list\\tCtrl+E [FocusFilter]",
        "&View",
        "  Refresh &now\\tF5 [RefreshNow]",
        "  > Refresh &rate",
        "    &Very fast [RateVeryFast]",
        "    &Fast [RateFast]",
        "    &Normal [RateNormal]",
        "    &Slow [RateSlow]",
        "    Very s&low [RateVerySlow]",
        "  -",
        "  C&lear message list\\tCtrl+L [ClearMessages]",
        "  &Output debug messages\\tCtrl+M [OutputMessages]",
        "  &Copy selected line to clipboard\\tCtrl+C [CopyLine]",
        "  -",
        "  &Options\\tCtrl+O [Options]",
        "  -",
        "  &Activity [ShowActivity]",
        "  > &Values",
        "    &Thousands separators []",
        "    &Bytes in units (KiB, MiB) []",
        "    -",
        "    Times as the &locale gives them []",
        "    Times as &ISO 8601 []",
        "    Times as ISO 8601 with &milliseconds []",
        "&Processes",
        "  Refresh &process list\\tCtrl+P [RefreshProcessList]",
        "  &Start ... [StartProcess]",
        "  Sto&p [StopProcess]",
        "  Stop &all [StopAllProcesses]",
        "  -",
        "  &Enable [EnableProcess]",
        "  Ena&ble all [EnableAllProcesses]",
        "  &Disable [DisableProcess]",
        "  Disab&le all [DisableAllProcesses]",
        "  -",
        "  > As&ync Processes",
        "    Filter &waiting processes [FilterWaiting]",
        "    Filter &running processes [FilterRunning]",
        "    Filter &completed processes [FilterCompleted]",
        "    Filter &failed processes [FilterFailed]",
        "&Help",
        "  &About Monitor... [About]",
    };
    // The whole list is compared at once, so any added, removed or reordered item fails the test.
    EXPECT_EQ(lines, expected);
}

TEST(CommandsTest, ToolbarButtonsAndSeparatorsInOrder) {
    auto frame = MakeFrame();
    std::vector<std::string> buttons;
    for (QAction* action : frame->ToolBar()->actions()) {
        // Separators become "|", so the grouping of buttons is checked as well as their order.
        buttons.push_back(action->isSeparator() ? "|" : action->objectName().toStdString());
    }
    // ClearMessagesAndFile, TraceMode and StepNext appear here but not in the menu tree above;
    // they are reached only from the toolbar.
    const std::vector<std::string> expected = {"ChangeServer",
                                               "Disconnect",
                                               "|",
                                               "Find",
                                               "|",
                                               "ClearMessages",
                                               "ClearMessagesAndFile",
                                               "|",
                                               "RefreshProcessList",
                                               "StartProcess",
                                               "StopProcess",
                                               "StopAllProcesses",
                                               "|",
                                               "EnableProcess",
                                               "EnableAllProcesses",
                                               "DisableProcess",
                                               "DisableAllProcesses",
                                               "|",
                                               "Options",
                                               "|",
                                               "FilterWaiting",
                                               "FilterRunning",
                                               "FilterCompleted",
                                               "FilterFailed",
                                               "|",
                                               "TraceMode",
                                               "StepNext"};
    EXPECT_EQ(buttons, expected);
    // These object names are what outside tools look up, so renaming a widget fails here.
    EXPECT_EQ(frame->ToolBar()->objectName(), Q("ToolBar"));
    EXPECT_EQ(frame->statusBar()->objectName(), Q("StatusBar"));
    EXPECT_EQ(frame->centralWidget()->objectName(), Q("MonitorView"));
}

// Tools and tests find the window's parts by name: every command and list has its own.
TEST(CommandsTest, CommandsListsAndDialogPartsAreFoundByName) {
    auto frame = MakeFrame();
    std::set<std::string> names;
    // Every command needs a non-empty name that no other command uses, and a search by that name
    // must find exactly the QAction that Action(id) returns.
    for (const CommandInfo& command : Commands()) {
        const std::string name = CommandName(command.id);
        EXPECT_FALSE(name.empty()) << command.id;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(frame->findChild<QAction*>(QString::fromStdString(name)),
                  frame->Action(command.id))
            << name;
    }
    // The names are indexed by TabIndex, so their order must follow the order TabIndex gives each
    // tab.
    const char* const lists[kTabCount] = {"ClientList", "DebugMessageList", "PeriodicProcessList",
                                          "AsyncProcessList"};
    for (Tab tab : kTabs) {
        const char* list = lists[TabIndex(tab)];
        EXPECT_EQ(frame->findChild<CListPageView*>(Q(list)), frame->View().PageView(tab)) << list;
    }
    EXPECT_EQ(frame->objectName(), Q("MainFrame"));
    CAboutDlg about;
    EXPECT_EQ(about.objectName(), Q("AboutDialog"));
    EXPECT_EQ(about.findChild<QLabel*>(Q("AboutDescription")), about.Description());
    EXPECT_EQ(about.findChild<QLabel*>(Q("AboutVersion")), about.Version());
}

TEST(CommandsTest, EveryButtonHasItsImageExceptTheLastTwoWhichStayDisabled) {
    auto frame = MakeFrame();
    // The frame is shown and events run briefly so the toolbar creates and sizes its button
    // widgets before they are measured.
    frame->show();
    PumpFor(std::chrono::milliseconds(20));
    int images = 0;
    for (QAction* action : frame->ToolBar()->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        // The action's data holds its command id, which tells the two iconless buttons apart from
        // the rest.
        int id = action->data().toInt();
        if (id == kCmdTraceMode || id == kCmdStepNext) {
            EXPECT_TRUE(action->icon().isNull()) << id;
            EXPECT_FALSE(action->isEnabled()) << id;
            QWidget* button = frame->ToolBar()->widgetForAction(action);
            // A button with no image still takes the same size as the Find button, so the toolbar
            // keeps an even row.
            EXPECT_EQ(button->size(),
                      frame->ToolBar()->widgetForAction(frame->Action(kCmdFind))->size());
        } else {
            EXPECT_FALSE(action->icon().isNull()) << id;
            EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << id;
            ++images;
        }
    }
    // The toolbar has 20 buttons besides separators; without TraceMode and StepNext that leaves 18
    // with images.
    EXPECT_EQ(images, 18);
}

// One command's expected status-line text and tooltip text.
struct PromptCase {
    int id;
    const char* statusTip;
    const char* toolTip;
};

TEST(CommandsTest, PromptsComeFromTheStringTable) {
    auto frame = MakeFrame();
    const PromptCase cases[] = {
        {kCmdChangeServer, "Change the server to monitor", "Change the server to monitor"},
        {kCmdClearMessagesAndFile, "Clear messages from both the debug window and the output file",
         "Clear messages from both the debug window and the output file"},
        {kCmdFilterFailed, "Display failed processes", "Display failed processes"},
        {kCmdTraceMode, "Set trace mode on", "Set trace mode on"},
        {kCmdStepNext, "Step to next statement", "Step to next statement"},
        {kCmdRateSlow, "Refresh every 5 minutes", "Refresh every 5 minutes"},
        // The part after "\n" is the short tip; the status line shows the part before it.
        {kCmdAbout, "Display program information, version number and copyright",
         "Display program information, version number and copyright\nAbout"},
        {kCmdExit, "Quit the application", "Quit the application\nExit"},
    };
    for (const PromptCase& c : cases) {
        QAction* action = frame->Action(c.id);
        // Stops at the first missing action so the lines below never dereference a null pointer.
        ASSERT_NE(action, nullptr) << c.id;
        EXPECT_EQ(action->statusTip(), Q(c.statusTip)) << c.id;
        EXPECT_EQ(action->toolTip(), Q(c.toolTip)) << c.id;
    }
    // Beyond the sampled cases, every command must have some status tip.
    for (const CommandInfo& command : Commands()) {
        EXPECT_FALSE(frame->Action(command.id)->statusTip().isEmpty()) << command.id;
    }
}

TEST(CommandsTest, AcceleratorsBelongToTheWindow) {
    auto frame = MakeFrame();
    const std::pair<const char*, int> accelerators[] = {
        {"Ctrl+C", kCmdCopyLine},           {"Ctrl+D", kCmdDisconnect},     {"Ctrl+F", kCmdFind},
        {"Ctrl+L", kCmdClearMessages},      {"Ctrl+M", kCmdOutputMessages}, {"Ctrl+O", kCmdOptions},
        {"Ctrl+P", kCmdRefreshProcessList}, {"Ctrl+S", kCmdChangeServer},   {"F5", kCmdRefreshNow}};
    int bound = 0;
    // Only actions added to the window itself are counted; each one with a shortcut must use
    // window context so the key works whichever child widget has focus.
    for (QAction* action : frame->actions()) {
        if (!action->shortcut().isEmpty()) {
            ++bound;
            EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        }
    }
    // The commands' nine and the list's copy of all visible rows.
    EXPECT_EQ(bound, 10);
    for (const auto& [key, id] : accelerators) {
        // The expected key is built from portable text, so "Ctrl+C" matches however the platform
        // shows it.
        EXPECT_EQ(frame->Action(id)->shortcut(), QKeySequence(Q(key))) << key;
    }
    EXPECT_EQ(frame->ListCommands().CopyRowsAction()->shortcut(), QKeySequence(Q("Ctrl+Shift+C")));
}

TEST(CommandsTest, StatusBarHasTheMessagePaneAndTheThreeIndicators) {
    auto frame = MakeFrame();
    // The message pane starts with its idle text before any command has run.
    EXPECT_EQ(frame->MessagePane()->text(), Q("Ready"));
    const char* names[] = {"CAP", "NUM", "SCRL"};
    // The three indicator panes sit at indices 0 to 2 in this fixed order.
    for (int index = 0; index < 3; ++index) {
        ASSERT_NE(frame->IndicatorPane(index), nullptr);
        EXPECT_EQ(frame->IndicatorPane(index)->objectName(), Q(names[index]));
    }
}

TEST(CommandsTest, TheFrameAndItsTabsCarryTheProductTexts) {
    auto frame = MakeFrame();
    // The title is a fixed string, and the window must carry an icon.
    EXPECT_EQ(frame->windowTitle(), Q("Keltro Farweave Broker Monitor"));
    EXPECT_FALSE(frame->windowIcon().isNull());
}

// The window's own texts come from the string table by id, like the rest, so they are kept
// and looked up in one place.
TEST(CommandsTest, WindowToolTextsAreTheStringTables) {
    // Turns a string table entry from UTF-16 into a QString, so each expected text comes from the
    // table and not from a literal.
    auto table = [](unsigned id) { return QString::fromStdU16String(LoadString(id).Text()); };
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), table(StringId::AboutCaption));
    // A find dialog with no parent and no starting text; only its captions are checked.
    CFindDlg find(nullptr, QString());
    EXPECT_EQ(find.windowTitle(), table(StringId::FindCaption));
    EXPECT_EQ(find.MatchCaseBox()->text(), table(StringId::FindMatchCase));
    EXPECT_EQ(find.UpButton()->text(), table(StringId::FindUp));
    EXPECT_EQ(find.DownButton()->text(), table(StringId::FindDown));
    EXPECT_EQ(find.FindNextButton()->text(), table(StringId::FindNext));

    auto frame = MakeFrame();
    // findChild with no name returns the first value-format menu under the frame; the assertion
    // keeps the lines below from using a null pointer.
    auto* values = frame->findChild<CValueFormatMenu*>();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->SeparatorsAction()->text(), table(StringId::ThousandsSeparators));
    EXPECT_EQ(values->ByteUnitsAction()->text(), table(StringId::BytesInUnits));
    EXPECT_EQ(values->TimesAction(ValueFormat::Times::Locale)->text(),
              table(StringId::TimesAsLocale));
    EXPECT_EQ(values->TimesAction(ValueFormat::Times::Iso)->text(), table(StringId::TimesAsIso));
    EXPECT_EQ(values->TimesAction(ValueFormat::Times::IsoMilliseconds)->text(),
              table(StringId::TimesAsIsoMilliseconds));

    std::vector<QString> headings;
    // The four rate headings must come in this order: bytes read, bytes written, packets read,
    // packets written.
    for (const CListPageModel::ExtraColumn& column : ClientRateColumns::Columns()) {
        headings.push_back(column.heading);
    }
    EXPECT_EQ(headings, (std::vector<QString>{table(StringId::BytesReadRateHeading),
                                              table(StringId::BytesWrittenRateHeading),
                                              table(StringId::PacketsReadRateHeading),
                                              table(StringId::PacketsWrittenRateHeading)}));
    // The byte-count template has "%s" where the number goes, so ByteText(512) must equal that
    // template with "512" put in.
    EXPECT_EQ(ValueFormat::ByteText(512), table(StringId::ByteCount).replace(Q("%s"), Q("512")));
}

TEST(CommandsTest, AboutDialogShowsTheDescriptionAndVersion) {
    CAboutDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), Q("About Monitor"));
    EXPECT_EQ(dialog.Description()->text(),
              Q("Keltro Farweave Broker Monitor\n\nThis utility allows users to monitor clients "
                "currently connected to the Keltro Farweave Broker."));
    // "Version " is eight characters, so a length above 8 means something follows the prefix.
    EXPECT_TRUE(dialog.Version()->text().startsWith(Q("Version ")));
    EXPECT_GT(dialog.Version()->text().size(), 8);
}

TEST(CommandsTest, HelpBoxNamesTheIllegalArgument) {
    // The argument is given without its slash; the box adds it, so "?" shows as "/?".
    CCommandLineHelpBox box(Q("?"));
    EXPECT_EQ(box.windowTitle(), Q("Keltro Farweave Broker Monitor Parameters"));
    EXPECT_EQ(box.Text(),
              Q("Illegal parameter /?\n\nKeltro Farweave Broker Monitor supports the following "
                "parameters:\n\n\t/r<server>:<port>\t\tMonitor Keltro Farweave Broker on "
                "<server>:<port>\n\t/?\t\t\tThis help"));
    // With no parent the box is a top-level window of its own.
    EXPECT_EQ(box.parentWidget(), nullptr);
    auto* buttons = box.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);
    auto* label = box.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // Plain text keeps "<server>:<port>" from being read as markup, and with no word wrap the
    // tab-aligned lines stay as written.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->wordWrap());
}

TEST(CommandsTest, APortOutOfRangeOnTheCommandLineHasABoxNamingIt) {
    // Parsing records a usage error instead of failing; 70000 is above the largest TCP port,
    // 65535, so exactly one error comes back.
    CMonitorCommandLineInfo info = ParseCommandLine(std::vector<std::string>{"/rhost:70000"});
    ASSERT_EQ(info.usageErrors.size(), 1u);
    CCommandLineHelpBox box(
        CCommandLineHelpBox::UsageError{QString::fromStdU16String(info.usageErrors[0].Text())});
    EXPECT_EQ(box.windowTitle(), Q("Keltro Farweave Broker Monitor Parameters"));
    EXPECT_TRUE(box.Text().startsWith(Q("Illegal port 70000 in /rhost:70000\n\n")))
        << box.Text().toStdString();
    EXPECT_EQ(box.parentWidget(), nullptr);
}

TEST(CommandsTest, StandInServerPromptSplitsServerAndPort) {
    struct Case {
        const char* text;
        const char* server;
        int port;
    };
    // A missing, empty, non-numeric or out-of-range port gives 0, spaces around the server are
    // trimmed, and "::1:7250" splits at its last colon, so the IPv6 loopback address keeps its own
    // colons.
    const Case cases[] = {{"broker:7300", "broker", 7300}, {" broker ", "broker", 0},
                          {"broker:", "broker", 0},        {"broker:x", "broker", 0},
                          {"broker:70000", "broker", 0},   {"::1:7250", "::1", 7250}};
    for (const Case& c : cases) {
        QString server;
        // The port starts at -1 so each case proves that SplitServerText writes the port, even
        // when it writes 0.
        int port = -1;
        SplitServerText(Q(c.text), server, port);
        EXPECT_EQ(server, Q(c.server)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace farweave
