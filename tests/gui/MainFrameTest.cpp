/*
 * Exercises the monitor's main window against an in-process broker simulator on loopback, driving
 * it the way a user would: commands, row selections, header clicks, key presses and synthetic
 * mouse events. Each test then checks titles, status text, page models, enabled and checked
 * actions, and the settings written on close. The FrameTest fixture builds every test in one
 * order: StartBroker (optional, and it reuses port_ once set), then MakeFrame, which seeds an
 * in-memory settings backend from seed_ and answers message boxes from answers_, then StartFrame,
 * which waits out the start-up refresh. Background exchanges end on other threads, so tests pump
 * the Qt event loop until a condition holds instead of blocking the UI thread. TearDown shuts the
 * frame down, drops the model testers, frees frame and session, and stops the broker last.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "app/SettingsBackend.h"
#include "app/SettingsStore.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "support/PresentedText.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/CNoConnectionPane.h"
#include "ui/CommandTable.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;

// Window title prefix: ClientTitle and the no-connection title expectations append to it, and the
// version-mismatch box is expected to use it alone as its caption.
constexpr char kTitle[] = "Keltro Farweave Broker Monitor";

// A free loopback port with nothing listening on it.
int UnusedPort() {
    // Starts a simulator only to learn a port the system hands out, then stops it, so afterwards
    // nothing listens there and every connect to it is refused; a probe that cannot start makes
    // the function return 1 instead.
    BrokerSimulator probe(SmallWorld());
    if (!probe.Start()) {
        return 1;
    }
    int port = probe.Port();
    probe.Stop();
    return port;
}

// Resident memory of this process, from the kernel's view.
long ResidentKilobytes() {
    // Scans the status file line by line for the VmRSS entry; reading a number from offset 6 skips
    // the label and strtol skips the padding, so "VmRSS:   123456 kB" gives 123456. Returns 0 when
    // the file or the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

std::u16string Ascii(const std::string& text) {
    // Widens each byte to one char16_t as it stands, which gives the right text only for ASCII
    // input; here it only ever receives decimal digits.
    return std::u16string(text.begin(), text.end());
}

class FrameTest : public ::testing::Test {
  protected:
    void StartBroker(BrokerOptions options = SmallWorld()) {
        // A nonzero port_ comes from an earlier StartBroker or from UnusedPort, so a broker
        // restarted in the middle of a test listens on the very port the engine was already
        // configured with, and the next refresh can reach it without changing the engine.
        if (port_ != 0) {
            options.port = static_cast<std::uint16_t>(port_);
        }
        broker_ = std::make_unique<BrokerSimulator>(options);
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        // Records the port the broker reports, which MakeFrame then hands to the engine as its
        // command-line port and ClientTitle puts in the expected title.
        port_ = broker_->Port();
    }

    void MakeFrame(std::chrono::milliseconds replyLimit = 2000ms) {
        // The backend is created here but moved into the session options below, so the session
        // owns it from then on.
        auto backend = std::make_unique<MemorySettingsBackend>();
        // A raw pointer is kept before ownership moves, so Stored and the settings checks can read
        // what the session writes; it is usable only while session_ lives.
        backend_ = backend.get();
        // Copies the seeded registry into the backend, so a test that calls seed_.SetNumber or
        // seed_.SetText before MakeFrame controls what the window reads when it opens.
        backend_->values = seed_;
        CMonitorSession::Options options;
        options.backend = std::move(backend);
        options.engine.commandLineServer = WideString(u"127.0.0.1");
        options.engine.commandLinePort = port_;
        options.engine.replyTimeout = replyLimit;
        // An empty depth_ leaves the engine's own pipeline default; a test sets 1 to force one
        // request at a time and so lengthen a refresh.
        options.engine.pipelineDepth = depth_;
        // Records every message box the session raises and answers it from answers_ front first;
        // once that queue is empty a box gets QtViewHost's default for its buttons, so a test
        // queues Yes or No only for the boxes it cares about.
        options.boxResponder = [this](const BoxRequest& request) {
            boxes_.push_back(request);
            BoxAnswer answer =
                answers_.empty() ? QtViewHost::DefaultAnswer(request.buttons) : answers_.front();
            if (!answers_.empty()) {
                answers_.pop_front();
            }
            return answer;
        };
        // Counts quit requests instead of ending the process, so a test can observe that the
        // session asked to quit, and how many times.
        options.quit = [this] { ++quits_; };
        session_ = std::make_unique<CMonitorSession>(std::move(options));
        frame_ = std::make_unique<CMainFrame>(*session_);
        // One QAbstractItemModelTester per tab, in Fatal mode, watches every later change each
        // page model makes; they are cleared before the frame is destroyed, in TearDown and in the
        // loop of the stored-tab test.
        for (Tab tab : kTabs) {
            testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                View().PageModel(tab), QAbstractItemModelTester::FailureReportingMode::Fatal));
        }
    }

    // Start-up runs one refresh cycle; a failed version check runs none and asks to quit.
    void StartFrame() {
        // Start comes before show; the pump then waits until a refresh cycle has run or a quit was
        // asked, and no retrieval is still going, so every test begins from a settled window
        // whether or not the broker answered.
        frame_->Start();
        frame_->show();
        ASSERT_TRUE(PumpUntil([&] {
            return (Engine().RefreshCycles() > 0 || quits_ > 0) && !Engine().IsRetrieving();
        }));
    }

    void TearDown() override {
        if (frame_) {
            // Shutdown runs while the frame and its models still exist, before the testers
            // watching them are dropped; the frame is freed before the session it was built on.
            frame_->Shutdown();
            testers_.clear();
            frame_.reset();
            session_.reset();
        }
        // broker_ is null when a test never started one or stopped and released it itself, as the
        // last-data test does before restarting it.
        if (broker_) {
            broker_->Stop();
        }
    }

    CMonitorView& View() { return frame_->View(); }

    // The numbers of the "flood N" rows of the debug page, oldest first whichever end the page
    // adds to.
    std::vector<int> LastNumbers(int rows) {
        // Reads column 2 of at most rows rows; a text starting with "flood " yields the number
        // after it, anything else -1, so a stray row shows up as a wrong number rather than being
        // skipped.
        std::vector<int> numbers;
        const DebugMessagePage& page = Engine().Debug();
        for (int row = 0; row < page.RowCount() && row < rows; ++row) {
            std::string text = testing::CellText(page, row, 2);
            numbers.push_back(text.rfind("flood ", 0) == 0 ? std::atoi(text.c_str() + 6) : -1);
        }
        // If the first number is greater than the last, the page lists newest first and the vector
        // is reversed: rows "flood 9", "flood 8", "flood 7" give 7, 8, 9.
        if (numbers.size() > 1 && numbers.front() > numbers.back()) {
            std::reverse(numbers.begin(), numbers.end());
        }
        // An empty page yields a single -1, so callers can take back() without checking for
        // emptiness, and the comparison with a message count simply fails.
        if (numbers.empty()) {
            numbers.push_back(-1);
        }
        return numbers;
    }
    MonitorEngine& Engine() { return frame_->Engine(); }
    // A command as the menu runs it; exchanges end on the engine's command thread while this
    // thread goes on pumping, as the window's does.
    void Run(CommandId commandId) {
        // Runs the command through the frame as a menu click would, pumps for up to 30 s until the
        // engine reports no background command, then processes events once more so results posted
        // in the last turn reach the widgets before the test reads them.
        frame_->RunCommand(commandId);
        ASSERT_TRUE(PumpUntil([&] { return !Engine().BackgroundCommandRunning(); }, 30s));
        QCoreApplication::processEvents();
    }

    void SelectTab(Tab tab) {
        // ShowTab alone changes the tab; the following processEvents lets the command rules and
        // layouts that depend on the active tab catch up.
        View().ShowTab(tab);
        QCoreApplication::processEvents();
    }

    // As a click would: the commands' rules are read again before the next event.
    void SelectRow(Tab tab, int row) {
        CListPageView* view = View().PageView(tab);
        // Selects the whole row at the view's model index with ClearAndSelect, so exactly one row
        // ends up selected, then lets the posted command-state update run before the test reads
        // any action.
        view->selectionModel()->select(
            view->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    // Both look up the frame's QAction for a command id and dereference it, so the id must be one
    // the frame has an action for.
    bool Enabled(int id) { return frame_->Action(id)->isEnabled(); }
    bool Checked(int id) { return frame_->Action(id)->isChecked(); }

    std::string Stored(const char* name) {
        WideString text;
        // Reads up to 1024 characters of the named value under the monitor key from the in-memory
        // backend and returns it narrowed to a std::string.
        backend_->ReadText(SettingsBackend::kMonitorKey, name, 1024, text);
        return text.ToNarrow();
    }

    std::string ClientTitle(int clients) const {
        return std::string(kTitle) + " - " + std::to_string(clients) +
               " client(s) - Monitoring 127.0.0.1:" + std::to_string(port_);
    }

    void ClickHeading(Tab tab, int column) {
        QHeaderView* header = View().PageView(tab)->horizontalHeader();
        // Clicks the middle of the section in viewport coordinates; sectionViewportPosition
        // includes horizontal scrolling, so a section at 120 px and 80 px wide is clicked at x
        // 160, at half the header's height.
        QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // The first client row that is not the monitor itself.
    int OtherClientRow() {
        ClientListPage& page = Engine().Clients();
        for (int row = 0; row < page.RowCount(); ++row) {
            const ClientRecord* record = page.RowRecord(row);
            // The record's id is unsigned and the engine's client id signed, so the cast lets the
            // two compare directly; null records are passed over.
            if (record != nullptr && static_cast<std::int32_t>(record->id) != Engine().ClientId()) {
                return row;
            }
        }
        // -1 means every row is the monitor's own or the list is empty; callers assert on it
        // before selecting.
        return -1;
    }

    // Registry copied into each new backend by MakeFrame; filling it before MakeFrame seeds the
    // stored window state.
    RegistryFile seed_;
    std::optional<std::size_t> depth_;
    std::unique_ptr<BrokerSimulator> broker_;
    // 0 until a broker starts or UnusedPort picks a port; from then on it is the port the engine
    // is told to monitor.
    int port_ = 0;
    MemorySettingsBackend* backend_ = nullptr;
    std::vector<BoxRequest> boxes_;
    // Answers for the next boxes, taken from the front; an empty queue means the default answer.
    std::deque<BoxAnswer> answers_;
    // Incremented by the session's quit callback.
    int quits_ = 0;
    std::unique_ptr<CMonitorSession> session_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

TEST_F(FrameTest, RefreshFillsTheClientListAndTitlesTheCount) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(Engine().IsConnected());
    EXPECT_TRUE(boxes_.empty());
    // The view's model and the engine's page must hold the same number of rows, and the title
    // counts exactly those rows.
    int rows = View().PageModel(Tab::Clients)->rowCount();
    EXPECT_GT(rows, 0);
    EXPECT_EQ(rows, Engine().Clients().RowCount());
    EXPECT_EQ(frame_->windowTitle().toStdString(), ClientTitle(rows));
    EXPECT_EQ(View().CurrentArea(), PageArea::Pages);
    // Each tab holds a stack that switches between the list page and the no-connection pane; here
    // the list side must be current.
    auto* stack = qobject_cast<QStackedWidget*>(View().Tabs()->currentWidget());
    ASSERT_NE(stack, nullptr);
    // The list shows, under its filter box.
    EXPECT_TRUE(stack->currentWidget()->isAncestorOf(View().PageView(Tab::Clients)));
    // The start-up cycle ends with the idle text.
    QString idle = Q("Client and periodic lists are refreshed every 60 seconds");
    EXPECT_TRUE(PumpUntil([&] { return frame_->MessagePane()->text() == idle; }))
        << frame_->MessagePane()->text().toStdString();
    // Every page is refreshed whichever tab is active.
    EXPECT_GT(View().PageModel(Tab::Periodic)->rowCount(), 0);
    EXPECT_GT(View().PageModel(Tab::Async)->rowCount(), 0);

    // Refresh now, from the menu's command, on the UI thread.
    Run(kCmdRefreshNow);
    EXPECT_EQ(frame_->windowTitle().toStdString(),
              ClientTitle(View().PageModel(Tab::Clients)->rowCount()));
    EXPECT_EQ(frame_->MessagePane()->text(), idle);
}

TEST_F(FrameTest, ALongRefreshShowsItsProgressBesideTheStatusText) {
    BrokerOptions world = SmallWorld();
    // Forty periodic and forty asynchronous processes, fetched one request at a time below, make
    // the refresh long enough for its progress bar to be seen.
    world.world.periodicCount = 40;
    world.world.asyncCount = 40;
    StartBroker(world);
    depth_ = 1;  // one request at a time
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(Engine().IsConnected());
    // The bar is found by its object name and must be hidden while no refresh runs.
    auto* bar = frame_->findChild<QProgressBar*>(QStringLiteral("ExchangeProgress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // Far away: a few hundred round trips of 3 ms, a refresh of a second or more.
    broker_->SetReplyLatency(3);
    std::atomic<bool> done{false};
    // RefreshAll blocks until it is done, so it runs on its own thread while this one keeps
    // pumping to apply the rows it posts; done tells the pump when to stop.
    std::thread refresh([&] {
        Engine().RefreshAll();
        done = true;
    });
    bool shown = false;
    QString statusWhileShown;
    // The refresh applies its rows on this thread: pump until it has ended, never block.
    PumpUntil(
        [&] {
            // The status text is taken the first time the bar is visible with some progress, since
            // bar and text both change once the refresh ends.
            if (!shown && bar->isVisible() && bar->value() > 0) {
                shown = true;
                statusWhileShown = frame_->MessagePane()->text();
            }
            return done.load();
        },
        30s);
    refresh.join();
    EXPECT_TRUE(shown);
    // The bar's value never passes its maximum, however many steps the refresh counted.
    EXPECT_LE(bar->value(), bar->maximum());
    EXPECT_TRUE(statusWhileShown.startsWith(Q("Refreshing"))) << statusWhileShown.toStdString();
    // The bar hides again once the refresh is over.
    EXPECT_TRUE(PumpUntil([&] { return !bar->isVisible(); }));
}

TEST_F(FrameTest, BrokerDownShowsTheNoConnectionTextOnEveryTab) {
    // Nothing listens on this port, so the start-up connect is refused and the window opens on its
    // no-connection area.
    port_ = UnusedPort();
    MakeFrame();
    StartFrame();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(Engine().IsConnected());
    EXPECT_EQ(View().CurrentArea(), PageArea::NoConnection);
    QString text =
        Q("There is no connection to the server.  On every refresh, an attempt will be made to "
          "reconnect.");
    // Every tab has its own pane; each is selected in turn, and the selection also lays the pages
    // out again, which sets the title checked after the loop.
    for (Tab tab : kTabs) {
        SelectTab(tab);
        auto* stack = qobject_cast<QStackedWidget*>(View().Tabs()->currentWidget());
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->currentWidget(), View().NoConnectionPane(tab)) << TabIndex(tab);
        EXPECT_EQ(View().NoConnectionText(tab)->text(), text);
        EXPECT_TRUE(View().NoConnectionText(tab)->isVisible());
    }
    // Switching tabs lays the pages out again, which names the broker it could not reach.
    EXPECT_EQ(frame_->windowTitle().toStdString(),
              std::string(kTitle) + " - Could not connect to Keltro Farweave Broker on " +
                  "127.0.0.1:" + std::to_string(port_));

    // The broker now starts on the same port_, so the refresh that follows reconnects without any
    // change to the engine's settings.
    StartBroker();
    Run(kCmdRefreshNow);
    EXPECT_TRUE(Engine().IsConnected());
    EXPECT_EQ(View().CurrentArea(), PageArea::Pages);
    EXPECT_EQ(View().CurrentTab(), Tab::Async);
    // The refresh that reconnected also refilled the asynchronous page.
    EXPECT_GT(View().PageModel(Tab::Async)->rowCount(), 0);
}

// While the broker is down its last data stays readable: the no-connection text offers it, and
// the pages come back under a banner until the text is asked for again or the broker returns.
TEST_F(FrameTest, WhileTheBrokerIsDownTheLastDataCanBeRead) {
    StartBroker();
    MakeFrame();
    StartFrame();
    // Waits until the simulator holds the monitor's notification connection, so the pushed message
    // has a listener to reach.
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    broker_->PushDebugMessage({u"importer", 0, 1, u"disk full"});
    ASSERT_TRUE(PumpUntil([&] { return Engine().Debug().RowCount() == 1; }));
    // The counts are taken while connected, to compare with what the pages show once the broker
    // has gone.
    const int clients = Engine().Clients().RowCount();
    const int periodic = Engine().Periodic().RowCount();
    ASSERT_GT(clients, 0);
    ASSERT_GT(periodic, 0);
    // Before any connection went there is nothing to offer.
    EXPECT_TRUE(View().NoConnectionPane(Tab::Debug)->LastDataButton()->isHidden());

    // Stop and reset leave broker_ null, so TearDown will skip it, and the later StartBroker makes
    // a new simulator on the same port_.
    broker_->Stop();
    broker_.reset();
    Run(kCmdRefreshNow);
    ASSERT_TRUE(PumpUntil([&] { return View().CurrentArea() == PageArea::NoConnection; }));
    SelectTab(Tab::Debug);
    auto* stack = qobject_cast<QStackedWidget*>(View().Tabs()->currentWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), View().NoConnectionPane(Tab::Debug));
    EXPECT_EQ(View().NoConnectionText(Tab::Debug)->text(),
              Q("There is no connection to the server.  On every refresh, an attempt will be made "
                "to reconnect."));
    // The offer button appears on the pane only once some data has been received before the
    // connection went.
    QPushButton* offer = View().NoConnectionPane(Tab::Debug)->LastDataButton();
    ASSERT_TRUE(offer->isVisible());
    EXPECT_TRUE(offer->text().startsWith(Q("Show the last data (as of ")))
        << offer->text().toStdString();

    // The click shows the pages on every tab, each under a banner; the debug row and the row
    // counts taken before the broker stopped are still there.
    offer->click();
    EXPECT_TRUE(View().LastDataShown());
    for (Tab tab : kTabs) {
        SelectTab(tab);
        EXPECT_TRUE(View().PageView(tab)->isVisible()) << TabIndex(tab);
        QWidget* banner = View().LastDataBanner(tab);
        ASSERT_TRUE(banner->isVisible()) << TabIndex(tab);
        auto* said = banner->findChild<QLabel*>(QStringLiteral("LastDataText"));
        ASSERT_NE(said, nullptr);
        EXPECT_TRUE(said->text().startsWith(
            Q("No connection to the server: the lists show the last data received, as of ")))
            << said->text().toStdString();
    }
    EXPECT_EQ(testing::CellText(Engine().Debug(), 0, 2), "disk full");
    EXPECT_EQ(View().PageModel(Tab::Clients)->rowCount(), clients);
    EXPECT_EQ(View().PageModel(Tab::Periodic)->rowCount(), periodic);

    // Hide goes back to the text; the broker's return shows its pages without a banner.
    SelectTab(Tab::Periodic);
    // Hide is clicked on the periodic tab's banner; LastDataShown belongs to the whole view, so
    // the pane with its text comes back.
    View()
        .LastDataBanner(Tab::Periodic)
        ->findChild<QPushButton*>(QStringLiteral("HideLastData"))
        ->click();
    EXPECT_FALSE(View().LastDataShown());
    EXPECT_TRUE(View().NoConnectionPane(Tab::Periodic)->isVisible());
    // The offer is clicked again before the broker returns, so the checks after the reconnect show
    // that the banner goes because of the reconnect itself, not because of Hide.
    offer->click();
    StartBroker();
    Run(kCmdRefreshNow);
    ASSERT_TRUE(PumpUntil([&] { return Engine().IsConnected(); }));
    EXPECT_FALSE(View().LastDataShown());
    EXPECT_FALSE(View().LastDataBanner(Tab::Periodic)->isVisible());
    EXPECT_TRUE(View().PageView(Tab::Periodic)->isVisible());
}

// A broker that takes the connection and never answers: the window is there at once, saying
// that it connects, while the start-up's connect, logon and first refresh run off its thread;
// then it says what happened in the system's own texts.
TEST_F(FrameTest, StartUpShowsTheWindowConnectingWhileASilentBrokerIsAsked) {
    BrokerOptions options = SmallWorld();
    // The simulator accepts the connection but never answers the logon; with a 1500 ms reply limit
    // the engine gives up after about that long.
    options.faults.logon = LogonFault::kHang;
    StartBroker(options);
    MakeFrame(1500ms);
    QStringList shown;
    // Every applied status text is collected, since the connecting text is soon replaced and one
    // read of the pane could miss it.
    QObject::connect(frame_.get(), &CMainFrame::statusTextApplied,
                     [&](const QString& text) { shown.append(text); });
    frame_->Start();
    frame_->show();
    // Start has returned before the logon could end.
    EXPECT_EQ(Engine().RefreshCycles(), 0);
    const QString connecting = Q("Connecting to 127.0.0.1:") + QString::number(port_) + Q("...");
    EXPECT_TRUE(PumpUntil([&] { return shown.contains(connecting); }))
        << shown.join(Q(" | ")).toStdString();
    CNoConnectionPane* pane = View().NoConnectionPane(Tab::Clients);
    EXPECT_TRUE(pane->isVisible());
    // The detail line is compared only if the first cycle has not already ended and replaced it.
    if (Engine().RefreshCycles() == 0) {
        EXPECT_EQ(pane->Detail()->text(), connecting);
    }
    EXPECT_FALSE(pane->ReconnectButton()->isVisible());
    // A resize meanwhile lays the pages out without calling the broker unreachable.
    frame_->resize(frame_->size() + QSize(16, 16));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_->windowTitle(), Q(kTitle));

    // Twenty seconds leaves room for the logon's 1500 ms limit and whatever refresh work follows
    // it.
    ASSERT_TRUE(
        PumpUntil([&] { return Engine().RefreshCycles() > 0 && !Engine().IsRetrieving(); }, 20s));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_->windowTitle().toStdString(),
              std::string(kTitle) + " - Could not connect to Keltro Farweave Broker on " +
                  "127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(frame_->MessagePane()->text().toStdString(), Engine().IdleStatusText().ToNarrow());
    EXPECT_EQ(pane->Text()->text(),
              Q("There is no connection to the server.  On every refresh, an attempt will be "
                "made to reconnect."));
    // The detail names the server and the timeout; the time of the next try may follow it, so only
    // the start is compared.
    const QString said = pane->Detail()->text();
    EXPECT_TRUE(said.startsWith(Q("127.0.0.1:") + QString::number(port_) +
                                Q(" has not been reached yet: no answer within the time limit.")))
        << said.toStdString();
    EXPECT_TRUE(pane->ReconnectButton()->isVisible());
    // A timed-out logon is reported on the pane, never in a message box.
    EXPECT_TRUE(boxes_.empty());
}

// The broker ends the monitor's session: the no-connection page and its title come at once,
// not with the next resize, and the page says who ended it and when the next try comes.
TEST_F(FrameTest, ASessionTheBrokerEndsShowsTheNoConnectionTitleAtOnce) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    // The simulator ends the monitor's session from its side; the pump waits both for the
    // no-connection area and for its detail line.
    ASSERT_TRUE(broker_->EndSession(Engine().ClientId()));
    ASSERT_TRUE(PumpUntil([&] {
        return View().CurrentArea() == PageArea::NoConnection &&
               View().NoConnectionPane(Tab::Clients)->Detail()->isVisible();
    }));
    EXPECT_EQ(frame_->windowTitle().toStdString(),
              std::string(kTitle) + " - Could not connect to Keltro Farweave Broker on " +
                  "127.0.0.1:" + std::to_string(port_));
    const QString said = View().NoConnectionPane(Tab::Clients)->Detail()->text();
    EXPECT_TRUE(said.startsWith(Q("127.0.0.1:") + QString::number(port_) +
                                Q(" ended this monitor's session at ")))
        << said.toStdString();
    // The detail also says when the engine will try again.
    EXPECT_TRUE(said.contains(Q("Next try at "))) << said.toStdString();
    EXPECT_FALSE(Engine().IsConnected());
}

// A broker that stops answering mid-session: the refresh ends in its time limit, so does the
// logon tried next, and the page says the connection was lost and why.
TEST_F(FrameTest, ABrokerThatStopsAnsweringIsShownLostWithTheReason) {
    StartBroker();
    // A 1000 ms reply limit keeps both timeouts, the refresh's and the logon's after it, short.
    MakeFrame(1000ms);
    StartFrame();
    ASSERT_TRUE(Engine().IsConnected());
    // From here every request and every logon hangs, so the refresh runs into its limit and so
    // does the reconnect tried after it.
    FaultSettings frozen;
    frozen.hangRequests = true;
    frozen.logon = LogonFault::kHang;
    broker_->SetFaults(frozen);
    Run(kCmdRefreshNow);
    ASSERT_TRUE(PumpUntil([&] {
        return View().CurrentArea() == PageArea::NoConnection &&
               View().NoConnectionPane(Tab::Clients)->Detail()->isVisible();
    }));
    const QString said = View().NoConnectionPane(Tab::Clients)->Detail()->text();
    EXPECT_TRUE(said.startsWith(Q("The connection to 127.0.0.1:") + QString::number(port_) +
                                Q(" was lost at ")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(Q(": no answer within the time limit."))) << said.toStdString();
    // A lost connection offers the reconnect button.
    EXPECT_TRUE(View().NoConnectionPane(Tab::Clients)->ReconnectButton()->isVisible());
    EXPECT_TRUE(boxes_.empty());
}

// A refused logon: its box, and no line of a lost connection, since the broker is there.
TEST_F(FrameTest, ARefusedLogonShowsItsBoxAndNoLossLine) {
    BrokerOptions options = SmallWorld();
    // The simulator answers the logon with a refusal.
    options.faults.logon = LogonFault::kDeny;
    StartBroker(options);
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }));
    EXPECT_EQ(boxes_[0].caption, Q("Connection error"));
    EXPECT_TRUE(boxes_[0].text.contains(Q("The server denied to log you on")))
        << boxes_[0].text.toStdString();
    // The session records a refused logon apart from a lost or never-made connection.
    EXPECT_EQ(Engine().State(), SessionState::LogonRefused);
    QCoreApplication::processEvents();
    // The detail line stays empty: the box has said what happened, and the broker was reached.
    EXPECT_TRUE(View().NoConnectionPane(Tab::Clients)->Detail()->text().isEmpty())
        << View().NoConnectionPane(Tab::Clients)->Detail()->text().toStdString();
    // A refused logon does not ask to quit, unlike a version mismatch.
    EXPECT_EQ(quits_, 0);
}

// The no-connection text reads like the window's other text on a light and a dark palette,
// sits in the middle of the page, and carries a second line when one is given.
TEST_F(FrameTest, NoConnectionTextIsLegibleCentredAndTakesADetailLine) {
    port_ = UnusedPort();
    MakeFrame();
    StartFrame();
    ASSERT_EQ(View().CurrentArea(), PageArea::NoConnection);
    struct Case {
        const char* name;
        QPalette palette;
    };
    for (const Case& c :
         {Case{"light", QApplication::style()->standardPalette()}, Case{"dark", DarkPalette()}}) {
        // The palette lives for one loop iteration; processEvents lets the change reach the
        // widgets before colours are read.
        ScopedPalette palette(c.palette);
        QCoreApplication::processEvents();
        for (Tab tab : kTabs) {
            SelectTab(tab);
            CNoConnectionPane* pane = View().NoConnectionPane(tab);
            QLabel* text = View().NoConnectionText(tab);
            ASSERT_TRUE(text->isVisible()) << c.name << TabIndex(tab);
            EXPECT_TRUE(text->isEnabled()) << c.name;
            // Ink is the label's foreground role and paper the pane's background role, both in the
            // Active group; the ratio between them must be at least 7.
            QColor ink = text->palette().color(QPalette::Active, text->foregroundRole());
            QColor paper = pane->palette().color(QPalette::Active, pane->backgroundRole());
            EXPECT_GE(ContrastRatio(ink, paper), 7.0) << c.name << " " << ink.name().toStdString()
                                                      << " on " << paper.name().toStdString();
            EXPECT_TRUE(text->alignment() & Qt::AlignHCenter) << c.name;
            QPoint middle = text->mapTo(pane, text->rect().center());
            // Centre tolerance is a tenth of the width and a sixth of the height: on a 600 by 400
            // pane the label's middle must lie within 60 px of x 300 and within 66 px of y 200.
            EXPECT_NEAR(middle.x(), pane->width() / 2, pane->width() / 10) << c.name;
            EXPECT_NEAR(middle.y(), pane->height() / 2, pane->height() / 6) << c.name;
        }
    }
    // The engine names the server it never reached, why, and when it tries again.
    ASSERT_TRUE(
        PumpUntil([&] { return View().NoConnectionPane(Tab::Async)->Detail()->isVisible(); }));
    const QString said = View().NoConnectionPane(Tab::Async)->Detail()->text();
    EXPECT_TRUE(said.startsWith(Q("127.0.0.1:") + QString::number(port_) +
                                Q(" has not been reached yet: the connection was refused.")))
        << said.toStdString();
    // A server never reached is not described as lost.
    EXPECT_FALSE(said.contains(Q("lost"))) << said.toStdString();
    EXPECT_TRUE(said.contains(Q("Next try at "))) << said.toStdString();
    EXPECT_TRUE(View().NoConnectionPane(Tab::Async)->ReconnectButton()->isVisible());
    EXPECT_NE(View().NoConnectionPane(Tab::Clients)->ReconnectButton(), nullptr);
    // From any thread; the worker waits for the window, which goes on pumping meanwhile.
    std::atomic<bool> delivered{false};
    // delivered is set only after SetConnectionDetail returns, which waits for the window; the
    // pump keeps the UI thread free so that wait can end, and joining before pumping would leave
    // both threads waiting.
    std::thread worker([&] {
        frame_->Host().SetConnectionDetail(Q("Lost at 10:02:11"));
        delivered = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return delivered.load(); }));
    worker.join();
    // The one detail text reaches every tab's pane.
    for (Tab tab : kTabs) {
        EXPECT_EQ(View().NoConnectionPane(tab)->Detail()->text(), Q("Lost at 10:02:11"));
    }
    QLabel* detail = View().NoConnectionPane(Tab::Async)->Detail();
    // In window coordinates the detail line sits below the main text.
    EXPECT_GT(detail->mapTo(frame_.get(), QPoint()).y(),
              View().NoConnectionText(Tab::Async)->mapTo(frame_.get(), QPoint()).y());
    // An empty detail hides the label instead of leaving a blank line.
    frame_->Host().SetConnectionDetail(QString());
    EXPECT_FALSE(detail->isVisible());
}

TEST_F(FrameTest, HeaderClicksSortShowTheIndicatorAndAreRemembered) {
    StartBroker();
    MakeFrame();
    StartFrame();
    CListPageView* view = View().PageView(Tab::Clients);
    QHeaderView* header = view->horizontalHeader();
    // The client list opens sorted by column 0 with its indicator shown.
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);

    // Two clicks on one heading: the first sorts by column 8, the second reverses the direction,
    // ending descending.
    ClickHeading(Tab::Clients, 8);
    ClickHeading(Tab::Clients, 8);
    EXPECT_EQ(Engine().Clients().SortColumn(), 8);
    EXPECT_FALSE(Engine().Clients().SortAscending());
    EXPECT_EQ(header->sortIndicatorSection(), 8);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClientListPage& page = Engine().Clients();
    // ShownPageRows lists page rows in the order shown; walking it checks that the locks never
    // rise from one shown row to the next.
    const std::vector<int> shown = view->ShownPageRows();
    ASSERT_EQ(static_cast<int>(shown.size()), page.RowCount());
    for (std::size_t k = 1; k < shown.size(); ++k) {
        EXPECT_GE(page.RowRecord(shown[k - 1])->locks, page.RowRecord(shown[k])->locks);
    }
    // Another column keeps the direction.
    ClickHeading(Tab::Clients, 1);
    EXPECT_EQ(Engine().Clients().SortColumn(), 1);
    EXPECT_FALSE(Engine().Clients().SortAscending());
    EXPECT_EQ(header->sortIndicatorSection(), 1);

    // Heading clicks on the other pages change nothing.
    SelectTab(Tab::Periodic);
    // Periodic rows are recorded before and compared after a heading click on that page, which
    // stays in its order and shows no indicator.
    std::vector<std::string> before;
    for (int row = 0; row < Engine().Periodic().RowCount(); ++row) {
        before.push_back(testing::CellText(Engine().Periodic(), row, 0));
    }
    ClickHeading(Tab::Periodic, 0);
    for (int row = 0; row < Engine().Periodic().RowCount(); ++row) {
        EXPECT_EQ(testing::CellText(Engine().Periodic(), row, 0),
                  before[static_cast<std::size_t>(row)]);
    }
    EXPECT_FALSE(View().PageView(Tab::Periodic)->horizontalHeader()->isSortIndicatorShown());

    // Close then Shutdown writes the settings; Sorting holds column and direction, here column 1
    // with ascending off, stored as "1, 0".
    frame_->close();
    frame_->Shutdown();
    EXPECT_EQ(Stored("Sorting"), "1, 0");
}

// On first start every column of every tab shows whole at its default width; a numeric last
// column stays by its heading, and the sort arrow never cuts a heading short.
TEST_F(FrameTest, TheFirstStartSizeShowsEveryColumnWhole) {
    BrokerOptions options = SmallWorld();
    options.world.clientCount = 24;
    options.world.asyncCount = 14;
    StartBroker(options);
    MakeFrame();
    // A fresh frame takes FirstStartSize clipped to the screen's available area per dimension: a
    // first size of 1400 by 900 on a 1280 by 800 area would become 1280 by 800.
    QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(frame_->size(), CMainFrame::FirstStartSize().boundedTo(screen));
    // The test's screen is small; a desktop's holds the whole size.
    frame_->resize(CMainFrame::FirstStartSize());
    StartFrame();
    for (Tab tab : kTabs) {
        SelectTab(tab);
        CListPageView* list = View().PageView(tab);
        QHeaderView* header = list->horizontalHeader();
        int columns = list->model()->columnCount();
        // Every list except the debug one has rows from the simulated world; the debug list may
        // still be empty.
        ASSERT_TRUE(tab == Tab::Debug || list->model()->rowCount() > 0) << TabIndex(tab);
        // The right edge of the last section must fit the viewport, so no column is cut off at the
        // default width.
        EXPECT_LE(header->sectionPosition(columns - 1) + header->sectionSize(columns - 1),
                  list->viewport()->width())
            << "tab " << TabIndex(tab) << " at " << frame_->width() << " px";
        for (int column = 0; column < columns; ++column) {
            // No section is narrower than its heading needs.
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
                << "tab " << TabIndex(tab) << " column " << column;
        }
    }
    // The client list's last column holds numbers: it is not stretched across the rest.
    QHeaderView* clients = View().PageView(Tab::Clients)->horizontalHeader();
    EXPECT_FALSE(clients->stretchLastSection());
    // The locks column may be at most 80 px wider than its hint, which a stretched last column
    // would exceed.
    EXPECT_LE(clients->sectionSize(ClientListPage::kLocksColumn),
              clients->sectionSizeHint(ClientListPage::kLocksColumn) + 80);
    EXPECT_TRUE(View().PageView(Tab::Async)->horizontalHeader()->stretchLastSection());
    // Sorting by another column keeps that heading whole too.
    ClickHeading(Tab::Clients, ClientListPage::kUserColumn);
    EXPECT_GE(clients->sectionSize(ClientListPage::kUserColumn),
              clients->sectionSizeHint(ClientListPage::kUserColumn));
}

TEST_F(FrameTest, DisconnectRemovesTheClientsRow) {
    StartBroker();
    MakeFrame();
    StartFrame();
    // Nothing is selected yet, so Disconnect is off.
    EXPECT_FALSE(Enabled(kCmdDisconnect));
    // The monitor's own row cannot be disconnected, so another client is taken and its id kept to
    // look for afterwards.
    int row = OtherClientRow();
    ASSERT_GE(row, 0);
    std::uint32_t id = Engine().Clients().RowRecord(row)->id;
    int before = Engine().Clients().RowCount();
    SelectRow(Tab::Clients, row);
    ASSERT_TRUE(Enabled(kCmdDisconnect));
    Run(kCmdDisconnect);
    // The one command removes the row from the engine's page, from the model and from the title's
    // count.
    EXPECT_EQ(Engine().Clients().RowCount(), before - 1);
    for (int r = 0; r < Engine().Clients().RowCount(); ++r) {
        EXPECT_NE(Engine().Clients().RowRecord(r)->id, id);
    }
    EXPECT_EQ(View().PageModel(Tab::Clients)->rowCount(), before - 1);
    EXPECT_EQ(frame_->windowTitle().toStdString(), ClientTitle(before - 1));
    EXPECT_EQ(frame_->MessagePane()->text(), QStringLiteral("Client %1 was disconnected.").arg(id));
}

// Stopping a process leaves a line saying what was asked, after the refresh that follows it.
TEST_F(FrameTest, StopSaysWhatWasAskedOfTheServer) {
    StartBroker();
    MakeFrame();
    StartFrame();
    SelectTab(Tab::Periodic);
    SelectRow(Tab::Periodic, 0);
    // The path is read before the stop, since the status line names it.
    std::optional<WideString> path = Engine().Periodic().SelectedPath();
    ASSERT_TRUE(path);
    Run(kCmdStopProcess);
    EXPECT_EQ(frame_->MessagePane()->text(),
              Q("Asked the server to stop ") + QString::fromStdU16String(path->Text()) + Q("."));

    SelectTab(Tab::Async);
    SelectRow(Tab::Async, 0);
    std::optional<std::int32_t> id = Engine().Async().SelectedProcessId();
    ASSERT_TRUE(id);
    Run(kCmdStopProcess);
    const QString said = frame_->MessagePane()->text();
    // The simulator may or may not confirm an asynchronous stop, so either line is accepted.
    EXPECT_TRUE(
        said == QStringLiteral("Asked the server to stop asynchronous process %1.").arg(*id) ||
        said == QStringLiteral("The server did not confirm the stop of asynchronous process %1.")
                    .arg(*id))
        << said.toStdString();

    // Stop all, once confirmed, says so too.
    SelectTab(Tab::Periodic);
    // Stop all asks first; Yes is queued for that box.
    answers_.push_back(BoxAnswer::Yes);
    Run(kCmdStopAllProcesses);
    EXPECT_EQ(frame_->MessagePane()->text(), Q("Asked the server to stop every periodic process."));

    // A broker that never answers: the stop is not confirmed, and the line says so.
    SelectTab(Tab::Periodic);
    SelectRow(Tab::Periodic, 0);
    path = Engine().Periodic().SelectedPath();
    ASSERT_TRUE(path);
    FaultSettings hang;
    hang.hangRequests = true;
    // From here every request hangs, so the stop runs into the 2000 ms limit MakeFrame set by
    // default.
    broker_->SetFaults(hang);
    // The broken session's check may start a refresh at once, whose texts soon replace the line.
    QStringList shown;
    // The line is looked for among all applied texts rather than read from the pane, since a
    // refresh may already have replaced it.
    QObject::connect(frame_.get(), &CMainFrame::statusTextApplied,
                     [&](const QString& text) { shown.append(text); });
    Run(kCmdStopProcess);
    const QString notConfirmed = Q("The server did not confirm the stop of ") +
                                 QString::fromStdU16String(path->Text()) + Q(".");
    EXPECT_TRUE(PumpUntil([&] { return shown.contains(notConfirmed); }))
        << shown.join(Q(" | ")).toStdString();
}

// A reader far back in a full list sees no more new messages counted than the list holds.
TEST_F(FrameTest, TheNewMessagesBadgeCountsNoMoreThanTheListHolds) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    // MaxMessages lowered to 40 caps the debug list at 40 rows.
    Engine().Settings().MaxMessages = 40;
    SelectTab(Tab::Debug);
    const DebugMessagePage& page = Engine().Debug();
    // Pushes count numbered messages and waits until the newest at row 0 is the last one sent.
    auto push = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            std::u16string text = u"message " + Ascii(std::to_string(i));
            broker_->PushDebugMessage({u"importer", 7, 1, text});
        }
        const std::string last = "message " + std::to_string(first + count - 1);
        return PumpUntil([&] { return testing::CellText(page, 0, 2) == last; });
    };
    ASSERT_TRUE(push(0, 40));
    QScrollBar* bar = View().PageView(Tab::Debug)->verticalScrollBar();
    ASSERT_TRUE(PumpUntil([&] { return bar->maximum() > 5; })) << bar->maximum();
    // Scrolling to the bottom takes the reader away from the newest end at the top.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // 100 more arrive while only 40 fit; the badge counts 40, not 100, since no more than 40 of
    // them can be in the list.
    ASSERT_TRUE(push(40, 100));
    EXPECT_EQ(page.RowCount(), 40);
    QToolButton* button = View().NewMessagesButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(button->text().startsWith(Q("40 new"))) << button->text().toStdString();
}

TEST_F(FrameTest, TheMonitorCannotDisconnectItself) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ClientListPage& page = Engine().Clients();
    int own = -1;
    for (int row = 0; row < page.RowCount(); ++row) {
        if (static_cast<std::int32_t>(page.RowRecord(row)->id) == Engine().ClientId()) {
            own = row;
        }
    }
    ASSERT_GE(own, 0);
    SelectRow(Tab::Clients, own);
    EXPECT_FALSE(Enabled(kCmdDisconnect));
    EXPECT_EQ(testing::CellText(page, own, 2), "This server monitor");
}

TEST_F(FrameTest, CopyPutsTheSelectedMessageOnTheClipboard) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    broker_->PushDebugMessage({u"importer", 7, 2, u"x\r\ny\tz"});
    ASSERT_TRUE(PumpUntil([&] { return View().PageModel(Tab::Debug)->rowCount() == 1; }));
    SelectTab(Tab::Debug);
    EXPECT_FALSE(Enabled(kCmdCopyLine));
    SelectRow(Tab::Debug, 0);
    ASSERT_TRUE(Enabled(kCmdCopyLine));
    QApplication::clipboard()->clear();
    Run(kCmdCopyLine);
    std::string time = testing::CellText(Engine().Debug(), 0, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Time of messages was " + time + ".  Content follows:\r\nx\r\ny\tz");
    EXPECT_EQ(testing::CellText(Engine().Debug(), 0, 2), "x\\ny\\tz");
}

// During traffic the debug list follows new messages only while it shows the newest; someone
// reading further back keeps their message where it is and sees how many came since.
TEST_F(FrameTest, NewMessagesKeepTheReadersPlaceAndAreCounted) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    SelectTab(Tab::Debug);
    auto push = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            std::u16string text = u"message " + Ascii(std::to_string(i));
            broker_->PushDebugMessage({u"importer", 7, 1, text});
        }
        // Waiting on the row count holds only while the list is not capped by MaxMessages; 66
        // messages arrive here in all.
        return PumpUntil([&] { return Engine().Debug().RowCount() == first + count; });
    };
    CListPageView* list = View().PageView(Tab::Debug);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(push(0, 60));
    // At the newest end (the top, by default) the list follows.
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_EQ(testing::CellText(Engine().Debug(), list->rowAt(0), 2), "message 59");
    // The view takes its new range when its layout runs, which may be a turn after the rows.
    ASSERT_TRUE(PumpUntil([&] { return bar->maximum() > 20; })) << bar->maximum();

    // Half way down, the top visible row is the one being read; 3 then 2 more messages leave it at
    // row 0 of the view and raise the badge from 3 to 5.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    std::string reading = testing::CellText(Engine().Debug(), list->rowAt(0), 2);
    ASSERT_TRUE(push(60, 3));
    EXPECT_EQ(testing::CellText(Engine().Debug(), list->rowAt(0), 2), reading);
    QToolButton* button = View().NewMessagesButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(button->text().startsWith(Q("3 new"))) << button->text().toStdString();
    ASSERT_TRUE(push(63, 2));
    EXPECT_EQ(testing::CellText(Engine().Debug(), list->rowAt(0), 2), reading);
    EXPECT_TRUE(button->text().startsWith(Q("5 new"))) << button->text().toStdString();

    // The badge scrolls back to the newest end and hides; from there new messages are followed
    // again without a badge.
    button->click();
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_FALSE(button->isVisible());
    ASSERT_TRUE(push(65, 1));
    EXPECT_EQ(testing::CellText(Engine().Debug(), list->rowAt(0), 2), "message 65");
    EXPECT_FALSE(button->isVisible());
}

TEST_F(FrameTest, DoubleClickOnADebugRowCallsTheDialogHook) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    broker_->PushDebugMessage({u"importer", 0, 1, u"hello"});
    ASSERT_TRUE(PumpUntil([&] { return View().PageModel(Tab::Debug)->rowCount() == 1; }));
    SelectTab(Tab::Debug);
    QSignalSpy debugSpy(frame_.get(), &CMainFrame::debugRowDoubleClicked);
    CListPageView* view = View().PageView(Tab::Debug);
    QRect cell = view->visualRect(view->model()->index(0, 2));
    // The click selects the row and the double click raises the debug signal once, carrying the
    // model row 0.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(debugSpy.count(), 1);
    EXPECT_EQ(debugSpy.at(0).at(0).toInt(), 0);

    SelectTab(Tab::Async);
    QSignalSpy asyncSpy(frame_.get(), &CMainFrame::asyncRowDoubleClicked);
    CListPageView* async = View().PageView(Tab::Async);
    ASSERT_GT(async->model()->rowCount(), 1);
    // Row 1 of the asynchronous list, so the signal's row is shown to follow the clicked row.
    cell = async->visualRect(async->model()->index(1, 0));
    QTest::mouseClick(async->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(async->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(asyncSpy.count(), 1);
    EXPECT_EQ(asyncSpy.at(0).at(0).toInt(), 1);
}

TEST_F(FrameTest, AFloodOfDebugMessagesIsAppliedInBatches) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    QSignalSpy resets(View().PageModel(Tab::Debug), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(View().PageModel(Tab::Debug), &QAbstractItemModel::rowsInserted);
    constexpr int kMessages = 600;
    for (int i = 0; i < kMessages; ++i) {
        // 600 messages cycle through "message a" to "message z".
        broker_->PushDebugMessage({u"flood", 0, 1, u"message " + std::u16string(1, u'a' + i % 26)});
    }
    int limit = Engine().Settings().MaxMessages;
    ASSERT_TRUE(PumpUntil(
        [&] { return View().PageModel(Tab::Debug)->rowCount() == std::min(kMessages, limit); }));
    EXPECT_EQ(Engine().Debug().RowCount(), View().PageModel(Tab::Debug)->rowCount());
    // Each drain is one change of the list, not one per message.
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_GE(resets.count(), 1);
    EXPECT_LT(resets.count(), kMessages / 4);
}

// 100,000 messages a second for 10 s. Nothing lost means: the list ends holding exactly the
// newest MaxMessages messages, each once and in the order sent, and the window kept answering
// its own timer throughout (no stall of the UI thread long enough to look hung).
TEST_F(FrameTest, ATenSecondFloodKeepsTheWindowResponsiveAndTheNewestMessages) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    SelectTab(Tab::Debug);
    const int limit = Engine().Settings().MaxMessages;
    // RSS before the flood, compared with RSS after it at the end.
    const long rssBefore = ResidentKilobytes();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    // A 10 ms timer on the UI thread records the longest time between its firings; that gap grows
    // only when the event loop was kept busy.
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    // 1,000 messages every 10 ms, each numbered.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Sends 1,000 messages per 10 ms slice for 10 s, each numbered one above the last, then sleeps
    // until the next slice; only this thread writes sent, so reading and storing it is enough.
    std::thread source([&] {
        auto next = std::chrono::steady_clock::now();
        const auto end = next + 10s;
        while (!stop && next < end) {
            for (int i = 0; i < 1000; ++i) {
                int n = sent + 1;
                broker_->PushDebugMessage({u"flood", 0, 1, u"flood " + Ascii(std::to_string(n))});
                sent = n;
            }
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    });
    PumpFor(10s);
    stop = true;
    source.join();
    const int total = sent;
    // Waits until the list is full and its newest row holds the last message sent.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return View().PageModel(Tab::Debug)->rowCount() == limit &&
                   LastNumbers(limit).back() == total;
        },
        30s));
    ticker.stop();

    std::vector<int> shown = LastNumbers(limit);
    ASSERT_EQ(static_cast<int>(shown.size()), limit);
    for (int i = 0; i < limit; ++i) {
        // Row i must hold total - limit + 1 + i: with 1000000 sent and a limit of 500, row 0 holds
        // 999501 and the last row 1000000.
        EXPECT_EQ(shown[i], total - limit + 1 + i) << "row " << i;
    }
    EXPECT_EQ(Engine().Debug().RowCount(), limit);
    // No gap between timer firings may reach 2 s.
    EXPECT_LT(longestGap, 2000) << "the UI thread stalled";
    // Resident memory may grow by less than 200 MiB, counted in kilobytes.
    EXPECT_LT(ResidentKilobytes() - rssBefore, 200 * 1024) << "memory grew with the flood";
    RecordProperty("messages", total);
    RecordProperty("longest_ui_gap_ms", static_cast<int>(longestGap));
}

TEST_F(FrameTest, CommandRulesFollowTheTabAndTheSelection) {
    StartBroker();
    MakeFrame();
    StartFrame();
    struct TabCase {
        Tab tab;
        // Of pageCommands, those enabled on this tab while nothing is selected.
        std::set<int> enabled;  // of the commands below, with nothing selected
    };
    const std::vector<int> pageCommands = {kCmdDisconnect,
                                           kCmdFind,
                                           kCmdClearMessages,
                                           kCmdClearMessagesAndFile,
                                           kCmdCopyLine,
                                           kCmdRefreshProcessList,
                                           kCmdStartProcess,
                                           kCmdStopProcess,
                                           kCmdStopAllProcesses,
                                           kCmdEnableProcess,
                                           kCmdEnableAllProcesses,
                                           kCmdDisableProcess,
                                           kCmdDisableAllProcesses,
                                           kCmdFilterWaiting,
                                           kCmdFilterRunning,
                                           kCmdFilterCompleted,
                                           kCmdFilterFailed,
                                           kCmdTraceMode,
                                           kCmdStepNext};
    // With nothing selected, each tab enables only its own set of page commands and disables the
    // rest.
    const std::vector<TabCase> cases = {
        {Tab::Clients, {}},
        {Tab::Debug, {kCmdClearMessages}},
        {Tab::Periodic,
         {kCmdRefreshProcessList, kCmdStartProcess, kCmdStopAllProcesses, kCmdEnableAllProcesses,
          kCmdDisableAllProcesses}},
        {Tab::Async,
         {kCmdRefreshProcessList, kCmdFilterWaiting, kCmdFilterRunning, kCmdFilterCompleted,
          kCmdFilterFailed}},
    };
    for (const TabCase& c : cases) {
        SelectTab(c.tab);
        EXPECT_EQ(session_->WindowState().ActiveTab(), c.tab);
        for (int id : pageCommands) {
            EXPECT_EQ(Enabled(id), c.enabled.count(id) == 1)
                << "tab " << TabIndex(c.tab) << " id " << id;
        }
        // These are enabled whichever tab is shown.
        for (int id : {kCmdRefreshNow, kCmdChangeServer, kCmdRateVeryFast, kCmdRateVerySlow,
                       kCmdOutputMessages, kCmdExit, kCmdAbout}) {
            EXPECT_TRUE(Enabled(id)) << "tab " << TabIndex(c.tab) << " id " << id;
        }
    }
    // A selected row enables the commands on it, on its own tab only.
    SelectTab(Tab::Periodic);
    SelectRow(Tab::Periodic, 0);
    for (int id : {kCmdStopProcess, kCmdEnableProcess, kCmdDisableProcess}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    SelectTab(Tab::Async);
    EXPECT_FALSE(Enabled(kCmdEnableProcess));
    EXPECT_FALSE(Enabled(kCmdStopProcess));
    // An asynchronous row enables Stop but not Disable.
    SelectRow(Tab::Async, 0);
    EXPECT_TRUE(Enabled(kCmdStopProcess));
    EXPECT_FALSE(Enabled(kCmdDisableProcess));

    // Clear with file needs the output file to be on.
    SelectTab(Tab::Debug);
    EXPECT_FALSE(Enabled(kCmdClearMessagesAndFile));
    // OutputToFile is set directly on the settings, and UpdateCommandUi is called before the check
    // so the rules are read again.
    Engine().Settings().OutputToFile = 1;
    frame_->UpdateCommandUi();
    EXPECT_TRUE(Enabled(kCmdClearMessagesAndFile));

    // Commands whose dialogs are not there yet stay disabled until they are.
    EXPECT_FALSE(Enabled(kCmdFind));
    EXPECT_FALSE(Enabled(kCmdOptions));
    // Find and Options are enabled once their handlers are set; Find remains tied to its tab and
    // goes off on the client tab while Options stays on.
    int finds = 0;
    frame_->SetFindHandler([&] { ++finds; });
    frame_->SetOptionsHandler([] {});
    EXPECT_TRUE(Enabled(kCmdFind));
    EXPECT_TRUE(Enabled(kCmdOptions));
    Run(kCmdFind);
    EXPECT_EQ(finds, 1);
    SelectTab(Tab::Clients);
    EXPECT_FALSE(Enabled(kCmdFind));
    EXPECT_TRUE(Enabled(kCmdOptions));
}

TEST_F(FrameTest, RatesCheckTheChosenItemAndOutputToggles) {
    StartBroker();
    MakeFrame();
    StartFrame();
    EXPECT_TRUE(Checked(kCmdRateNormal));
    Run(kCmdRateVeryFast);
    for (int id :
         {kCmdRateVeryFast, kCmdRateFast, kCmdRateNormal, kCmdRateSlow, kCmdRateVerySlow}) {
        EXPECT_EQ(Checked(id), id == kCmdRateVeryFast) << id;
    }
    // Very fast is 5000 ms, which the idle text then gives as 5 seconds.
    EXPECT_EQ(Engine().RefreshRate(), 5000u);
    ASSERT_TRUE(PumpUntil([&] {
        return frame_->MessagePane()->text() ==
               Q("Client and periodic lists are refreshed every 5 seconds");
    }));

    // Output messages toggles: each run flips DisplayMessages and the check mark.
    EXPECT_TRUE(Checked(kCmdOutputMessages));
    Run(kCmdOutputMessages);
    EXPECT_FALSE(Checked(kCmdOutputMessages));
    EXPECT_EQ(Engine().Settings().DisplayMessages, 0);
    Run(kCmdOutputMessages);
    EXPECT_TRUE(Checked(kCmdOutputMessages));
}

TEST_F(FrameTest, AsyncFiltersToggleWithTheirCheckMarks) {
    StartBroker();
    MakeFrame();
    StartFrame();
    SelectTab(Tab::Async);
    struct FilterCase {
        CommandId id;
        // A pointer to the page getter that reports whether that state is shown.
        bool (AsyncProcessPage::*shows)() const;
    };
    // Each filter starts checked; one run unchecks it and the page reports that state hidden.
    for (FilterCase c : {FilterCase{kCmdFilterWaiting, &AsyncProcessPage::ShowsWaiting},
                         FilterCase{kCmdFilterRunning, &AsyncProcessPage::ShowsRunning},
                         FilterCase{kCmdFilterCompleted, &AsyncProcessPage::ShowsComplete},
                         FilterCase{kCmdFilterFailed, &AsyncProcessPage::ShowsError}}) {
        EXPECT_TRUE(Checked(c.id)) << c.id;
        Run(c.id);
        EXPECT_FALSE((Engine().Async().*c.shows)()) << c.id;
        EXPECT_FALSE(Checked(c.id)) << c.id;
    }
    // Only processes without a state flag are left.
    for (int row = 0; row < Engine().Async().RowCount(); ++row) {
        std::string status = testing::CellText(Engine().Async(), row, 3);
        EXPECT_TRUE(status.empty() || status == "Undefined") << status;
    }
    frame_->close();
    frame_->Shutdown();
    std::int32_t stored = -1;
    // -1 as the start value makes a missing stored value fail the check; the close stores the
    // waiting filter as 0.
    backend_->ReadNumber(SettingsBackend::kMonitorKey, "WaitFilter", stored);
    EXPECT_EQ(stored, 0);
}

TEST_F(FrameTest, StopAllAsksFirstAndNoSendsNothing) {
    BrokerOptions options = SmallWorld();
    options.recordRequests = true;
    StartBroker(options);
    MakeFrame();
    StartFrame();
    SelectTab(Tab::Periodic);
    // Requests from start-up are cleared so only those caused by the stop could show.
    broker_->ClearReceivedRequests();
    // No is queued for the confirmation box, so nothing may be sent.
    answers_.push_back(BoxAnswer::No);
    Run(kCmdStopAllProcesses);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, Q("Warning"));
    EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes_[0].buttons, BoxButtons::YesNo);
    EXPECT_TRUE(boxes_[0].text.startsWith(Q("You have selected to stop all periodic processes.")));
    EXPECT_TRUE(broker_->ReceivedRequests().empty());
}

TEST_F(FrameTest, SettingsSavedOnCloseHoldThePositionAndColumnWidths) {
    StartBroker();
    MakeFrame();
    StartFrame();
    // The normal rectangle is 700 by 450 at 100, 120.
    frame_->setGeometry(100, 120, 700, 450);
    ASSERT_TRUE(PumpUntil([&] { return frame_->geometry() == QRect(100, 120, 700, 450); }));
    View().PageView(Tab::Clients)->horizontalHeader()->resizeSection(1, 140);
    View().PageView(Tab::Async)->horizontalHeader()->resizeSection(7, 222);
    // A maximised window keeps recording its normal rectangle.
    frame_->showMaximized();
    PumpFor(50ms);
    frame_->close();
    EXPECT_EQ(Engine().Clients().RowCount(), 0);  // the close frees the client rows
    frame_->Shutdown();
    // Position is stored as left, top, right, bottom: 100 + 700 = 800 and 120 + 450 = 570, even
    // though the window was maximised.
    EXPECT_EQ(Stored("Position"), "100, 120, 800, 570");
    std::string widths = Stored("ColumnWidths");
    StoredWindowState::Widths parsed = StoredWindowState::DefaultColumnWidths();
    // 27 widths over all tabs; the clients' column 1 is entry 1 and the asynchronous column 7 is
    // entry 26.
    ASSERT_EQ(SettingsStore::ParseColumnWidths(WideString::FromUtf8(widths), parsed), 27) << widths;
    EXPECT_EQ(parsed[1], 140);
    EXPECT_EQ(parsed[26], 222);
    // An untouched column is saved at 48.
    EXPECT_EQ(parsed[0], 48);
    for (int width : parsed) {
        EXPECT_GT(width, 0) << widths;  // pixels, never a sizing request
    }
}

// The tab is the window's own: it opens on the stored one and stores the one it shows. A stored
// number that names no tab opens the first and is saved back as it was, unless a tab is picked.
TEST_F(FrameTest, TheWindowOpensOnTheStoredTabAndStoresTheTabItShows) {
    struct Case {
        std::uint32_t stored;
        Tab opensOn;
        std::optional<Tab> picked;
        std::uint32_t saved;
    };
    // Stored 2 opens the periodic tab and is saved back as 2; 7 names no tab, opens the client tab
    // and is saved back as 7; picking the asynchronous tab saves 3, picking the debug tab saves 1.
    const Case cases[] = {
        {2, Tab::Periodic, std::nullopt, 2},
        {7, Tab::Clients, std::nullopt, 7},
        {2, Tab::Periodic, Tab::Async, 3},
        {7, Tab::Clients, Tab::Debug, 1},
    };
    StartBroker();
    // Each case builds its own frame against the one broker; only the stored tab matters, so no
    // StartFrame is needed.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.stored << " " << (c.picked ? TabIndex(*c.picked) : -1));
        seed_.SetNumber(SettingsBackend::KeyPath(SettingsBackend::kMonitorKey), "ActiveTab",
                        c.stored);
        MakeFrame();
        EXPECT_EQ(View().CurrentTab(), c.opensOn);
        // The commands offered are those of the tab shown.
        EXPECT_EQ(Enabled(kCmdStartProcess), c.opensOn == Tab::Periodic);
        if (c.picked) {
            SelectTab(*c.picked);
            EXPECT_EQ(Enabled(kCmdFilterWaiting), *c.picked == Tab::Async);
        }
        // Shutdown writes the settings into backend_'s values, which are read back directly.
        ASSERT_TRUE(frame_->Shutdown());
        // 99 as a start value so a missing number fails the check.
        std::uint32_t saved = 99;
        EXPECT_TRUE(backend_->values.FindNumber(
            SettingsBackend::KeyPath(SettingsBackend::kMonitorKey), "ActiveTab", saved));
        EXPECT_EQ(saved, c.saved);
        // The testers go first, then frame and session, as in TearDown, so the next MakeFrame
        // starts from nothing.
        testers_.clear();
        frame_.reset();
        session_.reset();
    }
}

// The stored widths are the window's: its lists open with them, and a close hands them back.
TEST_F(FrameTest, TheStoredColumnWidthsSizeTheListsAndAreSavedAgain) {
    // Starts from the default widths and changes two entries, formatted as the stored text.
    StoredWindowState::Widths widths = StoredWindowState::DefaultColumnWidths();
    widths[0] = 150;
    widths[26] = 222;
    seed_.SetText(SettingsBackend::KeyPath(SettingsBackend::kMonitorKey), "ColumnWidths",
                  SettingsStore::FormatColumnWidths(widths));
    StartBroker();
    MakeFrame();
    StartFrame();
    // Entry 0 sizes the clients' column 0 and entry 26 the asynchronous column 7.
    EXPECT_EQ(View().PageView(Tab::Clients)->horizontalHeader()->sectionSize(0), 150);
    EXPECT_EQ(View().PageView(Tab::Async)->horizontalHeader()->sectionSize(7), 222);
    frame_->close();
    ASSERT_TRUE(frame_->Shutdown());
    std::string stored = Stored("ColumnWidths");
    // Parsed into a zeroed array, so any width not in the stored text would read as 0.
    StoredWindowState::Widths parsed{};
    ASSERT_EQ(SettingsStore::ParseColumnWidths(WideString::FromUtf8(stored), parsed), 27) << stored;
    EXPECT_EQ(parsed[0], 150);
    EXPECT_EQ(parsed[26], 222);
}

TEST_F(FrameTest, TheStoredPositionPlacesTheWindow) {
    seed_.SetText(SettingsBackend::KeyPath(SettingsBackend::kMonitorKey), "Position",
                  WideString(u"30, 40, 630, 440"));
    StartBroker();
    MakeFrame();
    // The stored text is left, top, right, bottom: 630 - 30 = 600 wide and 440 - 40 = 400 tall.
    EXPECT_EQ(frame_->geometry(), QRect(30, 40, 600, 400));
}

TEST_F(FrameTest, ChangeServerMonitorsTheOtherBrokerAndClearsTheMessages) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    broker_->PushDebugMessage({u"importer", 0, 1, u"before"});
    ASSERT_TRUE(PumpUntil([&] { return View().PageModel(Tab::Debug)->rowCount() == 1; }));

    // A second simulator on its own port; the prompt receives the current server and port and
    // replaces only the port.
    BrokerSimulator other(SmallWorld());
    ASSERT_TRUE(other.Start());
    int asked = 0;
    frame_->SetServerPrompt([&](QWidget*, QString& server, int& port) {
        ++asked;
        EXPECT_EQ(server, Q("127.0.0.1"));
        EXPECT_EQ(port, port_);
        port = other.Port();
        return true;
    });
    Run(kCmdChangeServer);
    EXPECT_EQ(asked, 1);
    // Changing the server clears the debug messages.
    EXPECT_EQ(View().PageModel(Tab::Debug)->rowCount(), 0);
    EXPECT_EQ(Engine().Port(), other.Port());
    EXPECT_TRUE(
        frame_->windowTitle().endsWith(Q("Monitoring 127.0.0.1:") + QString::number(other.Port())))
        << frame_->windowTitle().toStdString();
    // The frame shuts down before the second broker stops.
    frame_->Shutdown();
    other.Stop();
}

TEST_F(FrameTest, ChangeServerToAHostThatNeverAnswersLeavesTheWindowFree) {
    StartBroker();
    MakeFrame();
    StartFrame();
    // The kernel completes its connections; nobody ever reads or answers them.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    // The bind used port 0, letting the system pick one; getsockname reads it back.
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int silentPort = ntohs(address.sin_port);
    frame_->SetServerPrompt([&](QWidget*, QString&, int& port) {
        port = silentPort;
        return true;
    });

    // The line is replaced once the logon has failed, however soon that is.
    QStringList shown;
    QObject::connect(frame_.get(), &CMainFrame::statusTextApplied,
                     [&](const QString& text) { shown.append(text); });
    // RunCommand rather than Run, so the test can see the command still running once the call
    // returns.
    frame_->RunCommand(kCmdChangeServer);
    // The logon waits out its time limit on the command thread, not on the window's, and the
    // status line says what it waits for.
    EXPECT_TRUE(Engine().BackgroundCommandRunning());
    const QString connecting = Q("Connecting to 127.0.0.1:") + QString::number(silentPort) + "...";
    EXPECT_TRUE(PumpUntil([&] { return shown.contains(connecting); }, 10s))
        << shown.join(Q(" | ")).toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !Engine().BackgroundCommandRunning(); }, 30s));
    QCoreApplication::processEvents();
    // The engine takes the new port even though the logon there failed.
    EXPECT_EQ(Engine().Port(), silentPort);
    // Not whether the socket is open: the refresh thread's next try may be connected and
    // waiting for its own logon right now. What the window shows is the truth.
    EXPECT_EQ(View().CurrentArea(), PageArea::NoConnection);
    EXPECT_TRUE(boxes_.empty());
    frame_->Shutdown();
    ::close(silent);
}

TEST_F(FrameTest, StartAsksForThePathAndListsTheNewProcess) {
    StartBroker();
    MakeFrame();
    StartFrame();
    SelectTab(Tab::Periodic);
    int before = Engine().Periodic().RowCount();
    frame_->SetPathPrompt([](QWidget*, QString& path) {
        // The path is listed split in two: "started.prc" in column 0 and "C:\Fresh" in column 1.
        path = Q("C:\\Fresh\\started.prc");
        return true;
    });
    Run(kCmdStartProcess);
    ASSERT_EQ(Engine().Periodic().RowCount(), before + 1);
    bool listed = false;
    for (int row = 0; row < Engine().Periodic().RowCount(); ++row) {
        listed = listed || (testing::CellText(Engine().Periodic(), row, 0) == "started.prc" &&
                            testing::CellText(Engine().Periodic(), row, 1) == "C:\\Fresh");
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(View().PageModel(Tab::Periodic)->rowCount(), before + 1);
}

// What the user typed into Start or Change server while another exchange held the main
// connection is carried out once that exchange ends; the status line says it waits.
TEST_F(FrameTest, TypedCommandsWaitForTheRunningExchangeAndThenRun) {
    StartBroker();
    BrokerSimulator other(SmallWorld());
    ASSERT_TRUE(other.Start());
    MakeFrame();
    StartFrame();
    SelectTab(Tab::Periodic);
    frame_->SetPathPrompt([](QWidget*, QString& path) {
        path = Q("C:\\Fresh\\waited.prc");
        return true;
    });
    frame_->SetServerPrompt([&](QWidget*, QString&, int& port) {
        port = other.Port();
        return true;
    });
    {
        // A long exchange under way, as a refresh on a slow broker would hold it.
        MonitorEngine::ExchangeClaim busy = Engine().TryBeginExchange(
            ExchangeKind::Command, std::nullopt, MonitorEngine::ClaimKind::Plain);
        ASSERT_TRUE(busy);
        frame_->RunCommand(kCmdStartProcess);
        EXPECT_EQ(frame_->MessagePane()->text(),
                  Q("Waiting for the running exchange with the server to end; then starting "
                    "C:\\Fresh\\waited.prc"));
        frame_->RunCommand(kCmdChangeServer);
        EXPECT_EQ(frame_->MessagePane()->text(),
                  Q("Waiting for the running exchange with the server to end; then connecting to "
                    "127.0.0.1:") +
                      QString::number(other.Port()));
        // The window goes on while they wait.
        PumpFor(200ms);
        EXPECT_TRUE(Engine().BackgroundCommandRunning());
        // The port stays on the first broker until the claim is released.
        EXPECT_EQ(Engine().Port(), port_);
    }
    // Leaving the block releases the claim; the start then runs on the first broker and the change
    // of server follows.
    ASSERT_TRUE(PumpUntil([&] { return !Engine().BackgroundCommandRunning(); }, 30s));
    QCoreApplication::processEvents();
    bool started = false;
    broker_->InspectWorld([&](const SimulatedWorld& world) {
        started = world.Periodic().Find(u"C:\\Fresh\\waited.prc") != nullptr;
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(Engine().Port(), other.Port());
    EXPECT_TRUE(Engine().IsConnected());
    frame_->Shutdown();
    other.Stop();
}

TEST_F(FrameTest, ClosingWhileATypedCommandWaitsEndsPromptly) {
    StartBroker();
    MakeFrame();
    StartFrame();
    SelectTab(Tab::Periodic);
    frame_->SetPathPrompt([](QWidget*, QString& path) {
        path = Q("C:\\Fresh\\never.prc");
        return true;
    });
    // The held claim makes the start wait; close and Shutdown must end that wait within 5 s.
    MonitorEngine::ExchangeClaim busy = Engine().TryBeginExchange(
        ExchangeKind::Command, std::nullopt, MonitorEngine::ClaimKind::Plain);
    ASSERT_TRUE(busy);
    frame_->RunCommand(kCmdStartProcess);
    ASSERT_TRUE(Engine().BackgroundCommandRunning());
    auto begin = std::chrono::steady_clock::now();
    frame_->close();
    frame_->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    // The claim is released only after Shutdown, so Shutdown ended the wait without it being
    // freed.
    busy = {};
}

TEST_F(FrameTest, AVersionMismatchShowsItsBoxAndQuits) {
    BrokerOptions options = SmallWorld();
    options.faults.logon = LogonFault::kWrongVersion;
    StartBroker(options);
    MakeFrame();
    StartFrame();
    // A wrong version raises one box with the bare title as caption, not owned by the view, and
    // asks to quit exactly once.
    ASSERT_TRUE(PumpUntil([&] { return quits_ == 1; }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, Q(kTitle));
    EXPECT_FALSE(boxes_[0].ownedByView);
    EXPECT_TRUE(boxes_[0].text.contains(Q("2.9.1.0077")));
}

TEST_F(FrameTest, PointingAtAButtonShowsItsPromptInTheStatusBar) {
    port_ = UnusedPort();
    MakeFrame();
    frame_->show();
    // The frame is shown without StartFrame; the toolbar widget for the action gets an enter event
    // at its middle, with positions in button, window and screen coordinates.
    QWidget* button = frame_->ToolBar()->widgetForAction(frame_->Action(kCmdStopAllProcesses));
    QPointF inside(button->width() / 2.0, button->height() / 2.0);
    QEnterEvent enter(inside, button->mapTo(frame_.get(), inside), button->mapToGlobal(inside));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(frame_->statusBar()->currentMessage(), Q("Stop all processes"));
    EXPECT_EQ(frame_->Action(kCmdStopAllProcesses)->toolTip(), Q("Stop all processes"));
}

// A prompt put up by pointing at a menu item gives the message pane back when the menu closes,
// when the command ends, and when the engine has something to say.
TEST_F(FrameTest, AMenuPromptGivesWayToTheStatusText) {
    StartBroker();
    MakeFrame();
    StartFrame();
    QAction* refresh = frame_->Action(kCmdRefreshNow);
    QMenu* menu = nullptr;
    // Takes the first QMenu among the objects the action is associated with.
    for (QObject* object : refresh->associatedObjects()) {
        if ((menu = qobject_cast<QMenu*>(object)) != nullptr) {
            break;
        }
    }
    ASSERT_NE(menu, nullptr);
    QStatusBar* bar = frame_->statusBar();
    // showStatusText puts the action's prompt in the status bar; prompting holds while that
    // message is up and the message pane is hidden.
    auto prompting = [&] {
        refresh->showStatusText(frame_.get());
        QCoreApplication::processEvents();
        return !bar->currentMessage().isEmpty() && !frame_->MessagePane()->isVisible();
    };

    menu->popup(frame_->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(prompting());
    // Hiding the menu clears the prompt and shows the pane again.
    menu->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->currentMessage(), QString());
    EXPECT_TRUE(frame_->MessagePane()->isVisible());

    ASSERT_TRUE(prompting());
    // A command's end also clears the prompt, leaving the idle text.
    Run(kCmdRefreshNow);
    EXPECT_EQ(bar->currentMessage(), QString());
    EXPECT_TRUE(frame_->MessagePane()->isVisible());
    EXPECT_EQ(frame_->MessagePane()->text(),
              Q("Client and periodic lists are refreshed every 60 seconds"));

    ASSERT_TRUE(prompting());
    // SetStatusText from another thread clears the prompt as well; the thread is joined once the
    // pane is visible again.
    std::thread worker(
        [&] { frame_->Host().SetStatusText(WideString(u"Connection to the broker lost")); });
    ASSERT_TRUE(PumpUntil([&] { return frame_->MessagePane()->isVisible(); }));
    worker.join();
    EXPECT_EQ(bar->currentMessage(), QString());
    EXPECT_EQ(frame_->MessagePane()->text(), Q("Connection to the broker lost"));
}

// A good part (the outlines at least) of every toolbar image stands out from the window colour, on
// a light and a dark palette.
TEST_F(FrameTest, ToolbarImagesStandOutOnLightAndDarkPalettes) {
    port_ = UnusedPort();
    MakeFrame();
    struct Case {
        const char* name;
        QPalette palette;
    };
    for (const Case& c :
         {Case{"light", QApplication::style()->standardPalette()}, Case{"dark", DarkPalette()}}) {
        ScopedPalette palette(c.palette);
        QCoreApplication::processEvents();
        QColor window = frame_->palette().color(QPalette::Window);
        for (int id : {kCmdChangeServer, kCmdFind, kCmdStopAllProcesses, kCmdFilterWaiting,
                       kCmdEnableProcess, kCmdOptions, kCmdClearMessages}) {
            // Each icon is drawn at 16 by 16; pixels with alpha below 160 are treated as
            // see-through and skipped.
            QImage image = frame_->Action(id)->icon().pixmap(16, 16).toImage();
            int opaque = 0;
            int standing = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() < 160) {
                        continue;
                    }
                    ++opaque;
                    standing += ContrastRatio(pixel, window) >= 3.0 ? 1 : 0;
                }
            }
            ASSERT_GT(opaque, 0) << c.name << " " << id;
            // At least a quarter of the opaque pixels must reach contrast 3 against the window
            // colour: 64 opaque pixels need 16.
            EXPECT_GE(standing * 4, opaque)
                << c.name << " command " << id << ": " << standing << " of " << opaque << " pixels";
        }
    }
}

TEST_F(FrameTest, AcceleratorsRunTheirCommands) {
    StartBroker();
    MakeFrame();
    StartFrame();
    ASSERT_TRUE(HasNotificationConnection(*broker_, Engine().ClientId()));
    broker_->PushDebugMessage({u"importer", 0, 1, u"to clear"});
    ASSERT_TRUE(PumpUntil([&] { return View().PageModel(Tab::Debug)->rowCount() == 1; }));
    SelectTab(Tab::Debug);
    // Shortcuts need the window active and the focus in the list.
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    View().PageView(Tab::Debug)->setFocus();
    // Ctrl+C is the monitor's copy, not the list's own.
    SelectRow(Tab::Debug, 0);
    QApplication::clipboard()->clear();
    // Ctrl+C sent to the list still fills the clipboard in the monitor's copy format.
    QTest::keyClick(View().PageView(Tab::Debug), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(Q("Time of messages was ")))
        << QApplication::clipboard()->text().toStdString();
    // Ctrl+L clears the messages.
    QTest::keyClick(View().PageView(Tab::Debug), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(View().PageModel(Tab::Debug)->rowCount(), 0);
    // Ctrl+M turns message output off.
    QTest::keyClick(View().PageView(Tab::Debug), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(Engine().Settings().DisplayMessages, 0);
}

TEST_F(FrameTest, ClosingDuringARefreshEndsPromptly) {
    StartBroker();
    MakeFrame();
    StartFrame();
    // 5 ms per reply stretches a refresh so the close falls during it.
    broker_->SetReplyLatency(5);
    // The refresh thread refreshes at once on a new rate.
    Run(kCmdRateVeryFast);
    ASSERT_TRUE(PumpUntil([&] { return Engine().IsRetrieving(); }));
    auto begin = std::chrono::steady_clock::now();
    frame_->close();
    frame_->Shutdown();
    auto took = std::chrono::steady_clock::now() - begin;
    // Close and Shutdown during the refresh must finish within 1.5 s.
    EXPECT_LT(took, 1500ms);
    RecordProperty(
        "close_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace farweave
