// The dialogs' layouts as an administrator sees them when a dialog is made smaller or larger
// than it opens: texts whole, labels on their fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>

#include <functional>
#include <memory>
#include <vector>

#include "GuiTestSupport.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "support/InvoiceProcesses.h"
#include "ui/CAboutDlg.h"
#include "ui/CAsyncProcessDlg.h"
#include "ui/CFindDlg.h"
#include "ui/CMessageDlg.h"
#include "ui/COptionsDlg.h"
#include "ui/CStartProcessDlg.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

// The dialog is shown first and then resized, and events are pumped for 20 ms so the layout
// settles before any geometry is read. QWidget::resize raises a size below the minimum to that
// minimum, so QSize(1, 1) asks for the smallest size the layout allows.
void ShowAt(QWidget& dialog, QSize size) {
    dialog.show();
    dialog.resize(size);
    PumpFor(20ms);
}

// Room for the whole text inside the frame and the line edit's own margins.
bool ShowsWhole(const QLineEdit& field) {
    // Both sides of the frame count, plus 4 px for the edit's inner margins; for example, text
    // advancing 120 px with a 2 px frame needs a width of at least 120 + 4 + 4 = 128.
    int frame = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &field);
    return field.width() >= field.fontMetrics().horizontalAdvance(field.text()) + 2 * frame + 4;
}

// Gives the child's rectangle in the dialog's coordinates, so widgets nested in different layouts
// or group boxes can be compared with each other and with the dialog's rect().
QRect InDialog(const QWidget& dialog, const QWidget& child) {
    return QRect(child.mapTo(&dialog, QPoint(0, 0)), child.size());
}

// Returns the first label whose buddy is the field, or null when none is; the caller asserts on
// null before measuring.
QLabel* LabelOf(const QWidget& dialog, const QWidget* field) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy() == field) {
            return label;
        }
    }
    return nullptr;
}

// Each page gets a row selected before its dialog opens, because Open is asserted to succeed; both
// dialogs are then shrunk to their minimum and each time field is checked.
TEST(DialogLayoutTest, DetailDialogsShowTheirTimesWholeAtTheSmallestSize) {
    DebugMessagePage messages;
    messages.SetUpColumns({});
    DebugMessagePage::Message message;
    message.clientName = WideString(u"importer");
    message.text = WideString(u"Message types imported: 42");
    ASSERT_TRUE(messages.AddMessage(message, {}));
    messages.SetRowSelected(0, true);
    CMessageDlg messageDialog(messages, nullptr);
    ASSERT_TRUE(messageDialog.Open());

    AsyncProcessPage processes;
    processes.SetUpColumns({});
    testing::ApplyInvoiceProcesses(processes, {u"<result/>"});
    processes.SetRowSelected(0, true);
    CAsyncProcessDlg processDialog(processes, nullptr);
    ASSERT_TRUE(processDialog.Open());

    struct Case {
        const char* name;
        QDialog* dialog;
        std::vector<QLineEdit*> times;
    };
    for (const Case& c : {Case{"message", &messageDialog, {messageDialog.TimeField()}},
                          Case{"process",
                               &processDialog,
                               {processDialog.StartTimeField(), processDialog.EndTimeField()}}}) {
        SCOPED_TRACE(c.name);
        // QSize(1, 1) is raised to the dialog's minimum, so this checks the layout at its
        // smallest.
        ShowAt(*c.dialog, QSize(1, 1));
        for (QLineEdit* time : c.times) {
            // An empty time would pass ShowsWhole at any width, so text is required first.
            ASSERT_FALSE(time->text().isEmpty());
            EXPECT_TRUE(ShowsWhole(*time))
                << time->width() << " px for " << time->text().toStdString();
        }
        // Hidden after its check, so the next case starts from a fresh show.
        c.dialog->hide();
    }
}

TEST(DialogLayoutTest, AboutShowsItsWholeDescriptionAtAnySize) {
    CAboutDlg about(nullptr);
    // Sizes below the minimum, cramped, and well above the opening size.
    for (QSize size : {QSize(1, 1), QSize(400, 120), QSize(1200, 900)}) {
        SCOPED_TRACE(size.width());
        ShowAt(about, size);
        QLabel* description = about.Description();
        // heightForWidth gives the height the wrapped description needs at its current width;
        // anything shorter would cut off lines.
        EXPECT_GE(description->height(), description->heightForWidth(description->width()));
        // The version label must lie wholly inside the dialog, not pushed past an edge.
        EXPECT_TRUE(about.rect().contains(InDialog(about, *about.Version())));
        about.hide();
    }
}

// Enlarged by half, each label still sits on the field it names, and a group keeps its height.
TEST(DialogLayoutTest, LabelsStayOnTheirFieldsInALargerWindow) {
    CStartProcessDlg start(nullptr);
    OptionsDialogModel::Values values;
    COptionsDlg options(nullptr, values);
    CFindDlg find(nullptr, QStringLiteral("error"));
    struct Pair {
        const char* name;
        QDialog* dialog;
        const QWidget* above;
        const QWidget* below;
    };
    for (const Pair& p :
         {Pair{"start path", &start, LabelOf(start, start.PathField()), start.PathField()},
          Pair{"options level", &options, LabelOf(options, options.LevelList()),
               options.LevelList()},
          Pair{"options summary", &options, options.LevelList(), options.Summary()}}) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.above, nullptr);
        // Shown and pumped first so size() is the laid-out opening size; it is then made half as
        // large again, e.g. 400x300 becomes 600x450.
        p.dialog->show();
        PumpFor(20ms);
        ShowAt(*p.dialog, p.dialog->size() * 3 / 2);
        // QRect::bottom() is top + height - 1, so widgets that touch give a gap of 1 and a
        // one-pixel overlap gives 0.
        int gap = InDialog(*p.dialog, *p.below).top() - InDialog(*p.dialog, *p.above).bottom();
        EXPECT_GE(gap, 0);
        // Closer than a line of text, and no label grown taller than its text, which would
        // set its text apart from the field as well.
        EXPECT_LE(gap, p.dialog->fontMetrics().height());
        for (const QWidget* widget : {p.above, p.below}) {
            // Only labels are held to their size hint; other widgets are not checked here.
            if (qobject_cast<const QLabel*>(widget) != nullptr) {
                EXPECT_LE(widget->height(), widget->sizeHint().height())
                    << widget->metaObject()->className();
            }
        }
        p.dialog->hide();
    }

    find.show();
    PumpFor(20ms);
    // The find dialog is checked on its own: every group box must keep exactly its hinted height
    // after the window grows.
    ShowAt(find, find.size() * 3 / 2);
    for (QGroupBox* group : find.findChildren<QGroupBox*>()) {
        EXPECT_EQ(group->height(), group->sizeHint().height()) << group->title().toStdString();
    }
}

}  // namespace
}  // namespace farweave
