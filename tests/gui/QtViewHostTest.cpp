/*
 * Tests for QtViewHost, which forwards calls from any thread to a Sink on the Qt UI thread. The
 * test thread is the UI thread. The tests drive its events with PumpUntil and PumpFor, while
 * workers call the host from std::threads. RecordingSink logs what arrives and whether it arrived
 * on the UI thread, and OpenBox finds a box a worker has opened. Together they check blocking
 * hand-off, immediate action on the UI thread, release and refusal after BeginShutdown, and how
 * message boxes are built and answered.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "ui/QtViewHost.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

// Records what reaches the UI side, and on which thread.
class RecordingSink : public QtViewHost::Sink {
  public:
    // Titles are recorded, and onUi is and-ed with a thread check, so one call off the UI thread
    // leaves it false for the rest of the test.
    void ApplyTitle(const QString& title) override {
        titles.push_back(title);
        onUi = onUi && QThread::currentThread() == qApp->thread();
    }
    // These calls are only recorded, with no thread check.
    void ApplyStatusText(const QString& text) override { statuses.push_back(text); }
    void ApplyPageArea(PageArea area) override { areas.push_back(area); }
    void ApplyConnectionDetail(const QString& detail) override { details.push_back(detail); }
    void RequestQuit() override { ++quits; }
    // Counted and thread-checked like ApplyTitle, so a test can confirm that a worker's nudge is
    // drained on the UI thread.
    void DrainDebugMessages() override {
        ++drains;
        onUi = onUi && QThread::currentThread() == qApp->thread();
    }
    QWidget* BoxOwner() override { return nullptr; }

    std::vector<QString> titles;
    std::vector<QString> statuses;
    std::vector<PageArea> areas;
    std::vector<QString> details;
    int quits = 0;
    int drains = 0;
    // Starts true and can only turn false.
    bool onUi = true;
};

// Returns the first visible QMessageBox among top-level widgets, or nullptr; tests poll it inside
// PumpUntil to see when a worker's box has appeared.
QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

TEST(QtViewHostTest, WorkerCallsRunOnTheUiThreadAndWaitForIt) {
    RecordingSink sink;
    QtViewHost host(sink);
    std::atomic<bool> ranOnUi{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        host.SetTitle(WideString(u"title"));
        host.SetStatusText(WideString(u"status"));
        host.ShowPageArea(PageArea::Pages);
        bool ran = host.RunOnUi([&] { ranOnUi = QThread::currentThread() == qApp->thread(); });
        EXPECT_TRUE(ran);
        returned = true;
    });
    // Nothing runs until the UI thread takes its events.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned);
    // Pumping here on the UI thread runs the queued calls and lets the worker's RunOnUi return
    // true.
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnUi);
    // Confirms ApplyTitle ran on the UI thread, not on the worker.
    EXPECT_TRUE(sink.onUi);
    ASSERT_EQ(sink.titles.size(), 1u);
    EXPECT_EQ(sink.titles[0], Q("title"));
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0], Q("status"));
    ASSERT_EQ(sink.areas.size(), 1u);
    EXPECT_EQ(sink.areas[0], PageArea::Pages);
}

TEST(QtViewHostTest, UiThreadCallsActAtOnce) {
    RecordingSink sink;
    QtViewHost host(sink);
    bool ran = false;
    // On the UI thread itself RunOnUi runs the function before returning, and SetTitle reaches the
    // sink with no pumping.
    EXPECT_TRUE(host.RunOnUi([&] { ran = true; }));
    EXPECT_TRUE(ran);
    host.SetTitle(WideString(u"now"));
    ASSERT_EQ(sink.titles.size(), 1u);
}

TEST(QtViewHostTest, ShutdownReleasesAWaitingWorkerAndDropsItsWork) {
    RecordingSink sink;
    QtViewHost host(sink);
    std::atomic<bool> workRan{false};
    std::promise<bool> result;
    // The promise carries RunOnUi's result out of the worker, so the test can wait with a timeout
    // instead of a join that could hang.
    std::thread worker([&] { result.set_value(host.RunOnUi([&] { workRan = true; })); });
    std::this_thread::sleep_for(20ms);
    auto begin = std::chrono::steady_clock::now();
    // No events are pumped, so BeginShutdown alone must wake the blocked worker within 500ms.
    host.BeginShutdown();
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
    // RunOnUi returns false when shutdown releases it rather than running the work.
    EXPECT_FALSE(future.get());
    worker.join();
    // The queued work refers to the worker's stack: it must never run now.
    PumpFor(30ms);
    EXPECT_FALSE(workRan);
    // Later calls are refused at once.
    std::thread late([&] {
        EXPECT_FALSE(host.RunOnUi([] {}));
        host.SetTitle(WideString(u"late"));
        // After shutdown, every call from a worker returns at once: RunOnUi gives false, SetTitle
        // is dropped and a YesNo box answers No.
        EXPECT_EQ(host.ShowMessageBox(WideString(u"t"), WideString(u"c"), BoxIcon::Question,
                                      BoxButtons::YesNo, true),
                  BoxAnswer::No);
    });
    late.join();
    EXPECT_TRUE(sink.titles.empty());
}

TEST(QtViewHostTest, NudgesBecomeDrainsOnTheUiThread) {
    RecordingSink sink;
    QtViewHost host(sink);
    // From a worker, DebugMessagesQueued only posts a nudge; the drain waits for the UI thread's
    // events.
    std::thread worker([&] { host.DebugMessagesQueued(); });
    worker.join();
    EXPECT_EQ(sink.drains, 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.drains == 1; }));
    EXPECT_TRUE(sink.onUi);
    host.BeginShutdown();
    // After shutdown, even a nudge from the UI thread produces no drain, so drains stays at 1.
    host.DebugMessagesQueued();
    PumpFor(20ms);
    EXPECT_EQ(sink.drains, 1);
}

TEST(QtViewHostTest, QuitIsPostedNotRunInPlace) {
    RecordingSink sink;
    QtViewHost host(sink);
    // QuitPosted is true at once, but RequestQuit reaches the sink only after events are pumped.
    host.PostQuit();
    EXPECT_TRUE(host.QuitPosted());
    EXPECT_EQ(sink.quits, 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.quits == 1; }));
}

TEST(QtViewHostTest, ResponderAnswersBoxesFromEveryThread) {
    RecordingSink sink;
    std::vector<BoxRequest> asked;
    // With a responder, each box request goes to it; this one records every request and answers
    // Yes.
    QtViewHost host(sink, [&](const BoxRequest& request) {
        asked.push_back(request);
        return BoxAnswer::Yes;
    });
    EXPECT_EQ(host.ShowMessageBox(WideString(u"ui"), WideString(u"Warning"), BoxIcon::Warning,
                                  BoxButtons::YesNo, true),
              BoxAnswer::Yes);
    std::atomic<bool> done{false};
    BoxAnswer workerAnswer = BoxAnswer::Cancel;
    std::thread worker([&] {
        workerAnswer = host.ShowMessageBox(WideString(u"worker"), WideString(u"Connection error"),
                                           BoxIcon::Stop, BoxButtons::Ok, false);
        done = true;
    });
    // The worker's call returns only after the test pumps events.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(workerAnswer, BoxAnswer::Yes);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, Q("Warning"));
    EXPECT_EQ(asked[0].icon, BoxIcon::Warning);
    EXPECT_EQ(asked[1].text, Q("worker"));
    // The last BoxRequest field follows the last ShowMessageBox argument: true for the first call,
    // false here.
    EXPECT_FALSE(asked[1].ownedByView);
}

TEST(QtViewHostTest, BuiltBoxesCarryCaptionPlainTextIconAndButtons) {
    // The angle brackets and tabs check that the text is set as plain text and kept unchanged.
    BoxRequest request{Q("Illegal parameter /x\n\n\t/r<server>:<port>"), Q("Connection error"),
                       BoxIcon::Stop, BoxButtons::YesNo, true};
    auto box = QtViewHost::BuildMessageBox(request, nullptr);
    EXPECT_EQ(box->windowTitle(), Q("Connection error"));
    EXPECT_EQ(box->text(), request.text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // BoxIcon::Stop maps to QMessageBox::Critical.
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);

    struct IconCase {
        BoxIcon icon;
        QMessageBox::Icon expected;
    };
    // The remaining icons map one-to-one onto the QMessageBox icons.
    for (IconCase c : {IconCase{BoxIcon::None, QMessageBox::NoIcon},
                       IconCase{BoxIcon::Warning, QMessageBox::Warning},
                       IconCase{BoxIcon::Question, QMessageBox::Question},
                       IconCase{BoxIcon::Information, QMessageBox::Information}}) {
        request.icon = c.icon;
        EXPECT_EQ(QtViewHost::BuildMessageBox(request, nullptr)->icon(), c.expected);
    }
}

// Enter answers a question No: a question may be destructive (stop every process).
TEST(QtViewHostTest, EnterNeverSaysYes) {
    struct Case {
        BoxButtons buttons;
        QMessageBox::StandardButton expected;
    };
    // A box with Yes defaults to No, with or without Cancel; boxes without Yes default to Ok.
    for (Case c :
         {Case{BoxButtons::YesNo, QMessageBox::No}, Case{BoxButtons::YesNoCancel, QMessageBox::No},
          Case{BoxButtons::OkCancel, QMessageBox::Ok}, Case{BoxButtons::Ok, QMessageBox::Ok}}) {
        BoxRequest request{Q("Stop?"), Q("Warning"), BoxIcon::Warning, c.buttons, true};
        auto box = QtViewHost::BuildMessageBox(request, nullptr);
        ASSERT_NE(box->defaultButton(), nullptr);
        // Streaming the buttons value as an int names the failing case.
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.expected)
            << static_cast<int>(c.buttons);
    }

    RecordingSink sink;
    QtViewHost host(sink);
    std::atomic<bool> done{false};
    BoxAnswer answer = BoxAnswer::Yes;
    std::thread worker([&] {
        answer = host.ShowMessageBox(WideString(u"Stop all?"), WideString(u"Warning"),
                                     BoxIcon::Warning, BoxButtons::YesNo, true);
        done = true;
    });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (box = OpenBox()) != nullptr; }));
    // A real Return key on the worker's box presses its default button, so the worker must get No.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, BoxAnswer::No);
}

// The second line under the no-connection text reaches the window from any thread.
TEST(QtViewHostTest, ConnectionDetailReachesTheSinkFromAWorker) {
    RecordingSink sink;
    QtViewHost host(sink);
    // The first detail comes from the UI thread and the second from a worker; the sink receives
    // both in that order.
    host.SetConnectionDetail(Q("Lost at 10:02:11"));
    std::thread worker([&] { host.SetConnectionDetail(Q("Next attempt at 10:02:41")); });
    ASSERT_TRUE(PumpUntil([&] { return sink.details.size() == 2; }));
    worker.join();
    EXPECT_EQ(sink.details[0], Q("Lost at 10:02:11"));
    EXPECT_EQ(sink.details[1], Q("Next attempt at 10:02:41"));
    host.BeginShutdown();
    // After shutdown a detail from the UI thread is dropped too, so details stays at 2.
    host.SetConnectionDetail(Q("late"));
    EXPECT_EQ(sink.details.size(), 2u);
}

TEST(QtViewHostTest, WorkerBoxIsAnsweredWithoutANestedLoop) {
    RecordingSink sink;
    QtViewHost host(sink);
    std::atomic<bool> done{false};
    BoxAnswer answer = BoxAnswer::Ok;
    std::thread worker([&] {
        answer = host.ShowMessageBox(WideString(u"Continue?"), WideString(u"Warning"),
                                     BoxIcon::Warning, BoxButtons::YesNo, true);
        done = true;
    });
    QMessageBox* box = nullptr;
    // The worker's box appears among top-level widgets while the test pumps.
    ASSERT_TRUE(PumpUntil([&] { return (box = OpenBox()) != nullptr; }));
    EXPECT_EQ(box->windowTitle(), Q("Warning"));
    // Clicking Yes while pumping continues hands Yes back to the waiting worker.
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, BoxAnswer::Yes);
}

TEST(QtViewHostTest, ShutdownClosesAWorkerBoxWithItsDefaultAnswer) {
    RecordingSink sink;
    QtViewHost host(sink);
    std::atomic<bool> done{false};
    BoxAnswer answer = BoxAnswer::Yes;
    std::thread worker([&] {
        answer = host.ShowMessageBox(WideString(u"Continue?"), WideString(u"Warning"),
                                     BoxIcon::Warning, BoxButtons::YesNo, true);
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return OpenBox() != nullptr; }));
    // BeginShutdown releases the worker with the box's default answer, No for YesNo. The join then
    // succeeds without pumping, and the box closes once events run.
    host.BeginShutdown();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(answer, BoxAnswer::No);
    ASSERT_TRUE(PumpUntil([&] { return OpenBox() == nullptr; }));
}

}  // namespace
}  // namespace farweave
