// The dialogs in the frame: the commands that open them and what their answers do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/CommandIds.h"
#include "support/PresentedText.h"
#include "ui/CAsyncProcessDlg.h"
#include "ui/CConnectDlg.h"
#include "ui/CFindDlg.h"
#include "ui/CMainFrame.h"
#include "ui/CMessageDlg.h"
#include "ui/CMonitorDialogs.h"
#include "ui/CMonitorView.h"
#include "ui/COptionsDlg.h"
#include "ui/CStartProcessDlg.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

// Acts on the next modal dialog of type D once its own event loop runs; a dialog of another
// type is rejected so that nothing waits forever.
template <typename D>
void WhenModal(std::function<void(D&)> act) {
    // The timer is parented to the application so it outlives this call, and polls every 5 ms
    // because the caller then blocks in the dialog's own event loop, which still fires timers.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // No modal yet: keep polling until the command opens one.
        if (modal == nullptr) {
            return;
        }
        // Stopped and released on the first modal seen, so each call acts on one dialog only;
        // deleteLater because the timer is still inside its own timeout signal.
        timer->stop();
        timer->deleteLater();
        if (auto* dialog = qobject_cast<D*>(modal)) {
            act(*dialog);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            // Rejecting ends the unexpected dialog's event loop, so the command returns and the
            // test fails instead of hanging.
            ADD_FAILURE() << "unexpected modal " << modal->metaObject()->className();
            other->reject();
        }
    });
    timer->start();
}

// Each test gets a broker simulator, a session on in-memory settings pointed at its port, and the
// main frame with its dialogs; SetUp waits for the first refresh to finish so every test starts
// from an idle engine with data.
class DialogWiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        broker_ = std::make_unique<BrokerSimulator>(SmallWorld());
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        CMonitorSession::Options options;
        options.backend = std::make_unique<MemorySettingsBackend>();
        options.engine.commandLineServer = WideString(u"127.0.0.1");
        options.engine.commandLinePort = broker_->Port();
        // Boxes are recorded in boxes_ and answered with the default for their buttons, so no box
        // blocks the test.
        options.boxResponder = [this](const BoxRequest& request) {
            boxes_.push_back(request);
            return QtViewHost::DefaultAnswer(request.buttons);
        };
        // The quit hook does nothing.
        options.quit = [] {};
        session_ = std::make_unique<CMonitorSession>(std::move(options));
        frame_ = std::make_unique<CMainFrame>(*session_);
        CMonitorDialogs::Options hooks;
        // The file chooser always answers as cancelled; field boxes are recorded rather than
        // shown.
        hooks.fileChooser = [](QWidget*, const QString&) { return std::optional<QString>(); };
        hooks.fieldBox = [this](QWidget*, const QString& text) { fieldBoxes_.push_back(text); };
        dialogs_ = std::make_unique<CMonitorDialogs>(*frame_, std::move(hooks));
        frame_->Start();
        frame_->show();
        // Waits until at least one refresh cycle has run and no retrieval is in progress.
        ASSERT_TRUE(
            PumpUntil([&] { return Engine().RefreshCycles() > 0 && !Engine().IsRetrieving(); }));
    }

    void TearDown() override {
        // Torn down in reverse of creation: dialogs before the frame they were built on, the frame
        // shut down before the session it refers to, the broker last. frame_ is checked because
        // SetUp can stop on a failed assert before creating it.
        dialogs_.reset();
        if (frame_) {
            frame_->Shutdown();
            frame_.reset();
        }
        session_.reset();
        broker_->Stop();
    }

    MonitorEngine& Engine() { return frame_->Engine(); }
    // A command as the menu runs it; exchanges end on the engine's command thread while this
    // thread goes on pumping, as the window's does.
    void Run(CommandId commandId) {
        // RunCommand can open a modal dialog and return only once it closes; the loop then pumps
        // until the background command ends, for up to 30 s, and one more processEvents delivers
        // anything queued back to this thread.
        frame_->RunCommand(commandId);
        ASSERT_TRUE(PumpUntil([&] { return !Engine().BackgroundCommandRunning(); }, 30s));
        QCoreApplication::processEvents();
    }
    CMonitorView& View() { return frame_->View(); }

    // Debug messages pushed by the broker, in order of arrival (new ones at the bottom).
    void PushMessages(const std::vector<std::u16string>& texts) {
        // New messages go to the bottom, matching the order the texts are pushed.
        Engine().Settings().AddAtEnd = 1;
        // The broker can push only once the client's notification connection is up.
        ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
        for (const std::u16string& text : texts) {
            broker_->PushDebugMessage({u"importer", 0, 1, text});
        }
        // The count must equal texts.size(), so the debug page has to start empty.
        ASSERT_TRUE(PumpUntil([&] {
            return View().PageModel(Tab::Debug)->rowCount() == static_cast<int>(texts.size());
        }));
        // Tab index 1 is made current before tests act on the list.
        View().Tabs()->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }

    void SelectRow(Tab tab, int row) {
        CListPageView* view = View().PageView(tab);
        // ClearAndSelect with Rows replaces any earlier selection with the whole row.
        view->selectionModel()->select(
            view->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Find next with the dialog's settings; the row then selected, or -1.
    int FindNext(const char* text, bool down, bool matchCase) {
        // The find dialog must already be open through kCmdFind, or this is null. The result is
        // read from the engine's debug page, not from the view.
        CFindDlg* find = dialogs_->FindDialog();
        find->SearchField()->setText(Q(text));
        (down ? find->DownButton() : find->UpButton())->setChecked(true);
        find->MatchCaseBox()->setChecked(matchCase);
        find->FindNextButton()->click();
        return Engine().Debug().SelectedRow().value_or(-1);
    }

    std::unique_ptr<BrokerSimulator> broker_;
    std::unique_ptr<CMonitorSession> session_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<CMonitorDialogs> dialogs_;
    std::vector<BoxRequest> boxes_;
    std::vector<QString> fieldBoxes_;
};

TEST_F(DialogWiringTest, ChangeServerAsksWithTheConnectDialog) {
    BrokerSimulator other(SmallWorld());
    ASSERT_TRUE(other.Start());
    QString shownServer;
    QString shownPort;
    // The dialog must open with the current server and port; the port is changed to the second
    // broker's, so accepting moves the engine there.
    WhenModal<CConnectDlg>([&](CConnectDlg& dialog) {
        shownServer = dialog.ServerField()->text();
        shownPort = dialog.PortField()->text();
        dialog.PortField()->setText(QString::number(other.Port()));
        dialog.accept();
    });
    Run(kCmdChangeServer);
    EXPECT_EQ(shownServer, Q("127.0.0.1"));
    EXPECT_EQ(shownPort, QString::number(broker_->Port()));
    EXPECT_EQ(Engine().Port(), other.Port());

    // Cancel changes nothing.
    WhenModal<CConnectDlg>([](CConnectDlg& dialog) { dialog.reject(); });
    Run(kCmdChangeServer);
    EXPECT_EQ(Engine().Port(), other.Port());
    // The frame is shut down while other is still running, before other is stopped at the end of
    // this scope; TearDown calls Shutdown once more.
    frame_->Shutdown();
    other.Stop();
}

TEST_F(DialogWiringTest, StartAsksWithTheStartDialog) {
    View().Tabs()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    // Counted on the engine's periodic page: accepting adds exactly one process and rejecting adds
    // none.
    int before = Engine().Periodic().RowCount();
    WhenModal<CStartProcessDlg>([](CStartProcessDlg& dialog) {
        dialog.PathField()->setText(Q("C:\\Fresh\\started.prc"));
        dialog.accept();
    });
    Run(kCmdStartProcess);
    ASSERT_EQ(Engine().Periodic().RowCount(), before + 1);

    WhenModal<CStartProcessDlg>([](CStartProcessDlg& dialog) { dialog.reject(); });
    Run(kCmdStartProcess);
    EXPECT_EQ(Engine().Periodic().RowCount(), before + 1);
}

TEST_F(DialogWiringTest, OptionsOkStoresTheValuesAndTrimsTheList) {
    // Seven messages are pushed so that a maximum of 5 must trim the list; the test expects 4 rows
    // afterwards, together with the new maximum and level in the engine's settings.
    PushMessages({u"a", u"b", u"c", u"d", u"e", u"f", u"g"});
    ASSERT_TRUE(frame_->Action(kCmdOptions)->isEnabled());
    WhenModal<COptionsDlg>([](COptionsDlg& dialog) {
        dialog.MaximumField()->setText(Q("5"));
        dialog.LevelList()->setCurrentRow(3);
        dialog.accept();
    });
    Run(kCmdOptions);
    EXPECT_EQ(Engine().Settings().MaxMessages, 5);
    EXPECT_EQ(Engine().Settings().Filtering, 3);
    EXPECT_EQ(Engine().Debug().RowCount(), 4);
}

TEST_F(DialogWiringTest, ResetFileThenCancelEmptiesTheFileAndKeepsTheSettings) {
    // Named by process id in the temp directory, so parallel runs use different files.
    std::string path =
        (std::filesystem::temp_directory_path() / ("fwwire-" + std::to_string(::getpid()) + ".log"))
            .string();
    // One line of content, so an emptied file can be told apart from one never written.
    std::ofstream(path) << "\"10:00\";\"kept until reset\"\r\n";
    MonitorSettings& settings = Engine().Settings();
    settings.OutputToFile = 1;
    settings.OutputFileName = WideString(QString::fromStdString(path).toStdU16String());
    // A copy taken before the dialog, compared field by field after Cancel.
    MonitorSettings before = settings;
    WhenModal<COptionsDlg>([](COptionsDlg& dialog) {
        dialog.MaximumField()->setText(Q("17"));
        dialog.AddAtEndBox()->setChecked(true);
        // Reset empties the file at once; the changed maximum and check box are then thrown away
        // by reject.
        dialog.ResetButton()->click();
        dialog.reject();
    });
    Run(kCmdOptions);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(settings.MaxMessages, before.MaxMessages);
    EXPECT_EQ(settings.AddAtEnd, before.AddAtEnd);
    EXPECT_EQ(settings.OutputToFile, before.OutputToFile);
    EXPECT_EQ(settings.OutputFileName.Text(), before.OutputFileName.Text());
    EXPECT_EQ(settings.Filtering, before.Filtering);
    std::filesystem::remove(path);
}

TEST_F(DialogWiringTest, FindSearchesUpDownWithCaseAndNeverWraps) {
    // Rows 0, 2 and 4 contain "error" in some case; row 2 has it only in upper case.
    PushMessages({u"first error here", u"nothing", u"ERROR upper", u"quiet", u"an error again"});
    ASSERT_TRUE(frame_->Action(kCmdFind)->isEnabled());
    Run(kCmdFind);
    CFindDlg* find = dialogs_->FindDialog();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_TRUE(find->DownButton()->isChecked());

    // Down from no selection, case ignored.
    EXPECT_EQ(FindNext("error", true, false), 0);
    EXPECT_EQ(FindNext("error", true, false), 2);
    // Match case skips the upper-case one.
    EXPECT_EQ(FindNext("error", true, true), 4);
    EXPECT_TRUE(boxes_.empty());
    // After the last match: the box, no wrap, the selection stays.
    EXPECT_EQ(FindNext("error", true, false), 4);
    // Each failed search records one box.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, Q("The search string was not found"));
    EXPECT_EQ(boxes_[0].buttons, BoxButtons::Ok);
    // Up from row 4 finds row 2, then row 0, then nothing.
    EXPECT_EQ(FindNext("ERROR", false, false), 2);
    // With case matched, nothing above row 2 has "ERROR", so the selection stays and a second box
    // is recorded.
    EXPECT_EQ(FindNext("ERROR", false, true), 2);
    EXPECT_EQ(boxes_.size(), 2u);
    // Ignoring case, up from row 2 finds row 0; the same search again from row 0 fails and records
    // the third box.
    EXPECT_EQ(FindNext("error", false, false), 0);
    EXPECT_EQ(FindNext("error", false, false), 0);
    EXPECT_EQ(boxes_.size(), 3u);
    // The engine keeps the text of the last search.
    EXPECT_EQ(Engine().Debug().LastSearchText().ToNarrow(), "error");

    // Find again brings the same dialog; after closing, a new one starts on the last text.
    Run(kCmdFind);
    EXPECT_EQ(dialogs_->FindDialog(), find);
    find->close();
    // FindDialog turns null only after events are processed, so the test pumps for it.
    ASSERT_TRUE(PumpUntil([&] { return dialogs_->FindDialog() == nullptr; }));
    Run(kCmdFind);
    ASSERT_NE(dialogs_->FindDialog(), nullptr);
    EXPECT_EQ(dialogs_->FindDialog()->SearchField()->text(), Q("error"));
}

TEST_F(DialogWiringTest, FindMovesTheDialogOffTheFoundRow) {
    PushMessages({u"one", u"two", u"target"});
    Run(kCmdFind);
    CFindDlg* find = dialogs_->FindDialog();
    ASSERT_NE(find, nullptr);
    CListPageView* view = View().PageView(Tab::Debug);
    QRect cell = view->visualRect(view->model()->index(2, 0));
    // In global coordinates, like the top-level dialog's frame geometry.
    QPoint rowTop = view->viewport()->mapToGlobal(cell.topLeft());
    // Put the dialog right over the row.
    find->move(find->frameGeometry().left(), rowTop.y() - 10);
    QCoreApplication::processEvents();
    ASSERT_EQ(FindNext("target", true, false), 2);
    // The whole viewport width, one cell high.
    QRect row(QPoint(rowTop.x(), rowTop.y()), QSize(view->viewport()->width(), cell.height()));
    EXPECT_FALSE(find->frameGeometry().intersects(row))
        << "dialog " << find->frameGeometry().top() << " row " << row.top();
}

TEST_F(DialogWiringTest, DoubleClicksOpenTheDetailDialogsOnTheSelectedRow) {
    PushMessages({u"hello", u"world"});
    SelectRow(Tab::Debug, 1);
    QString title;
    WhenModal<CMessageDlg>([&](CMessageDlg& dialog) {
        title = dialog.windowTitle();
        dialog.reject();
    });
    // The signal is emitted directly with the row index; the title numbers rows from 1, so row 1
    // of 2 reads "2 / 2".
    emit frame_->debugRowDoubleClicked(1);
    EXPECT_EQ(title, Q("Message 2 / 2"));

    // Tab index 3 is made current; the dialog's ID must match column 0 of the engine's async row
    // 0.
    View().Tabs()->setCurrentIndex(3);
    QCoreApplication::processEvents();
    ASSERT_GT(View().PageModel(Tab::Async)->rowCount(), 0);
    SelectRow(Tab::Async, 0);
    QString id;
    WhenModal<CAsyncProcessDlg>([&](CAsyncProcessDlg& dialog) {
        id = dialog.ProcessIdField()->text();
        dialog.reject();
    });
    emit frame_->asyncRowDoubleClicked(0);
    EXPECT_EQ(id, QString::fromStdString(testing::CellText(Engine().Async(), 0, 0)));
}

// The message dialog on the newest message: messages arriving above it enable "P" at once,
// without a step.
TEST_F(DialogWiringTest, MessageDialogStepButtonsFollowArrivingMessages) {
    PushMessages({u"one", u"two"});
    // AddAtEnd is turned off after the push, so the message arriving while the dialog is open goes
    // above row 0; shownRow 1 then means the dialog stayed on the same message, which moved down a
    // row.
    Engine().Settings().AddAtEnd = 0;
    SelectRow(Tab::Debug, 0);
    bool upBefore = true;
    bool upAfter = false;
    bool downAfter = false;
    int shownRow = -1;
    WhenModal<CMessageDlg>([&](CMessageDlg& dialog) {
        upBefore = dialog.UpButton()->isEnabled();
        // Pushed and waited for inside the callback, while the dialog's event loop is running, so
        // the dialog sees the change as it happens.
        broker_->PushDebugMessage({u"gateway", 9, 2, u"three"});
        PumpUntil([&] { return View().PageModel(Tab::Debug)->rowCount() == 3; });
        upAfter = dialog.UpButton()->isEnabled();
        downAfter = dialog.DownButton()->isEnabled();
        shownRow = dialog.Model().CurrentRow();
        dialog.reject();
    });
    emit frame_->debugRowDoubleClicked(0);
    EXPECT_FALSE(upBefore);
    EXPECT_EQ(shownRow, 1);
    EXPECT_TRUE(upAfter);
    EXPECT_TRUE(downAfter);
}

}  // namespace
}  // namespace farweave
