// Renders the main window on each tab against the simulator's world, and every dialog, on a
// light and a dark palette into PNG files in the folder named by the first argument; "down" as
// the second argument renders them with the broker gone (only the dialogs that need no lists),
// "largest" only the client list of a broker with 65,535 clients.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/PresentedText.h"
#include "GuiTestSupport.h"
#include "app/MemorySettingsBackend.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/CAboutDlg.h"
#include "ui/CActivityDock.h"
#include "ui/CAsyncProcessDlg.h"
#include "ui/CCommandLineHelpBox.h"
#include "ui/CConnectDlg.h"
#include "ui/CFilterBar.h"
#include "ui/CFindDlg.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMessageDlg.h"
#include "ui/CMonitorView.h"
#include "ui/COptionsDlg.h"
#include "ui/CStartProcessDlg.h"
#include "ui/Icons.h"

using namespace farweave;
using namespace std::chrono_literals;

namespace {

// Grabs the widget's current rendering and saves it, choosing the format from the path's suffix.
// It prints one line per file, with "FAILED" and the grabbed size when saving fails, so a run's
// log lists every picture.
bool Save(QWidget& widget, const QString& path) {
    QPixmap pixmap = widget.grab();
    bool saved = pixmap.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), pixmap.width(),
                pixmap.height());
    return saved;
}

// Every icon at 16 and 32 pixels on the palette's window colour, enlarged four times without
// smoothing, to judge crispness.
void SaveIconSheet(const QString& path) {
    // Each file under the :/icons resource folder, named without its suffix. Sorting keeps the
    // sheet's order the same from run to run.
    QStringList names;
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext()) {
        names << QFileInfo(it.next()).completeBaseName();
    }
    names.sort();
    constexpr int kScale = 4;
    // One cell holds the 16-pixel icon at 64, a gap of 8 and the 32-pixel icon at 128, plus 16
    // more before the next cell: 64 + 8 + 128 + 16 = 216. Six cells make a row 1296 wide.
    constexpr int kCell = 16 * kScale + 32 * kScale + 24;
    // Rows are the icon count divided by six, rounded up, each 128 + 12 = 140 high. For example,
    // 13 icons give (13 + 5) / 6 = 3 rows, which is 420 pixels.
    QPixmap sheet(kCell * 6, (static_cast<int>(names.size()) + 5) / 6 * (32 * kScale + 12));
    // The palette is set before each call, so the dark sheet is filled with the dark window
    // colour.
    sheet.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    for (int i = 0; i < names.size(); ++i) {
        QIcon icon = SvgIcon(names[i]);
        int x = (i % 6) * kCell;
        int y = (i / 6) * (32 * kScale + 12);
        // scaled() with no mode given uses fast, unsmoothed scaling, so each source pixel becomes
        // a 4×4 block.
        painter.drawPixmap(x, y, icon.pixmap(16, 16).scaled(16 * kScale, 16 * kScale));
        painter.drawPixmap(x + 16 * kScale + 8, y,
                           icon.pixmap(32, 32).scaled(32 * kScale, 32 * kScale));
    }
    // The painter is ended before saving, so the pixmap is no longer being painted on when it is
    // written.
    painter.end();
    sheet.save(path);
    std::printf("wrote %s: %s\n", qPrintable(path), qPrintable(names.join(QLatin1Char(' '))));
}

// One dialog as it opens on the simulator's world; null when the world has nothing to show in it.
using DialogMaker = std::function<std::unique_ptr<QDialog>()>;

// The dialog at the smallest size its layout allows, as it opens, and enlarged by half, where
// those differ: <name>-<width>x<height>-<light|dark>.png
void ShootSizes(const QString& folder, const QString& name, const QString& paletteName,
                const DialogMaker& make) {
    // A null dialog means the world has nothing to show, so the only output is a SKIPPED line.
    std::unique_ptr<QDialog> dialog = make();
    if (dialog == nullptr) {
        std::printf("SKIPPED %s: nothing to show\n", qPrintable(name));
        return;
    }
    // The dialog is shown and events are pumped so that its layout settles before its opening size
    // is read.
    dialog->show();
    PumpFor(50ms);
    QSize opened = dialog->size();
    // The smallest size takes the larger of the hint and the set minimum in each dimension. For
    // example, a 300×200 hint and a 320×180 minimum give 320×200.
    QList<QSize> sizes{dialog->minimumSizeHint().expandedTo(dialog->minimumSize()), opened};
    // A fixed-size dialog, whose minimum equals its maximum, gets no enlarged shot. Otherwise the
    // size grows by half, so a 400×300 dialog becomes 600×450.
    if (dialog->minimumSize() != dialog->maximumSize()) {
        sizes << QSize(opened.width() * 3 / 2, opened.height() * 3 / 2);
    }
    QList<QSize> shot;
    for (QSize size : sizes) {
        dialog->resize(size);
        PumpFor(50ms);
        // A resize can be clamped by the dialog's limits, so the size actually reached is
        // compared. Each distinct size is written once and named by that size.
        if (shot.contains(dialog->size())) {
            continue;
        }
        shot << dialog->size();
        Save(*dialog, QStringLiteral("%1/%2-%3x%4-%5.png")
                          .arg(folder, name)
                          .arg(dialog->width())
                          .arg(dialog->height())
                          .arg(paletteName));
    }
    // The dialog is hidden here and destroyed when the pointer leaves scope at the end of the
    // function.
    dialog->hide();
}

// The row of the asynchronous list whose document shows the most kinds of piece (one with a
// DTD); -1 when there is none.
int RowWithDoctype(AsyncProcessPage& async, CMainFrame& frame) {
    // Each row is selected alone and a dialog is opened on it. The first row whose model rendered
    // a document and whose column 6 text contains "DOCTYPE" is returned. The last row tried stays
    // selected.
    for (int row = 0; row < async.RowCount(); ++row) {
        async.ClearSelection();
        async.SetRowSelected(row, true);
        CAsyncProcessDlg dialog(async, &frame);
        dialog.Open();
        if (dialog.Model().Rendered() != nullptr &&
            testing::CellText(async, row, 6).find("DOCTYPE") != std::string::npos) {
            return row;
        }
    }
    return -1;
}

// Every dialog on the current palette; those that need the broker's lists only when it is up.
void SaveDialogs(CMainFrame& frame, const QString& folder, const QString& paletteName,
                 bool connected) {
    // The makers capture frame and engine by reference. They are only called inside this function,
    // through ShootSizes.
    MonitorEngine& engine = frame.Engine();
    std::vector<std::pair<QString, DialogMaker>> dialogs;
    dialogs.emplace_back(QStringLiteral("about"),
                         [&] { return std::make_unique<CAboutDlg>(&frame); });
    dialogs.emplace_back(QStringLiteral("help"),
                         [] { return std::make_unique<CCommandLineHelpBox>(QStringLiteral("?")); });
    // Without a broker, only the about and help dialogs are shot.
    if (connected) {
        dialogs.emplace_back(QStringLiteral("options"), [&] {
            OptionsDialogModel::Values values = OptionsDialogModel::FromSettings(engine.Settings());
            // File writing is switched on so the file-name field shows a filled-in state.
            values.writeToFile = 1;
            values.fileName = WideString(u"/var/log/farweave/monitor.log");
            return std::make_unique<COptionsDlg>(&frame, values);
        });
        dialogs.emplace_back(QStringLiteral("connect"), [&] {
            return std::make_unique<CConnectDlg>(&frame, engine.ServerName(),
                                                 static_cast<std::uint32_t>(engine.Port()));
        });
        dialogs.emplace_back(QStringLiteral("start"),
                             [&] { return std::make_unique<CStartProcessDlg>(&frame); });
        dialogs.emplace_back(QStringLiteral("message"), [&] {
            // The message with a line break, to show it as lines.
            DebugMessagePage& debug = engine.Debug();
            // Looks for the first row whose column 2 text holds a literal backslash followed by n.
            // When no row matches it stops on the last row, and it stays on row 0 when the list is
            // empty.
            int row = 0;
            while (row + 1 < debug.RowCount() &&
                   testing::CellText(debug, row, 2).find("\\n") == std::string::npos) {
                ++row;
            }
            debug.ClearSelection();
            debug.SetRowSelected(row, true);
            auto message = std::make_unique<CMessageDlg>(debug, &frame);
            message->Open();
            return message;
        });
        dialogs.emplace_back(QStringLiteral("find"), [&] {
            return std::make_unique<CFindDlg>(&frame, QStringLiteral("error"));
        });
        // The search opens dialogs itself, so it runs once here rather than inside the maker. Its
        // row is captured by value.
        int documentRow = RowWithDoctype(engine.Async(), frame);
        dialogs.emplace_back(QStringLiteral("async-dialog"),
                             [&, documentRow]() -> std::unique_ptr<QDialog> {
                                 // With no suitable row, the maker returns null, and ShootSizes
                                 // writes SKIPPED instead of a picture.
                                 if (documentRow < 0) {
                                     return nullptr;
                                 }
                                 AsyncProcessPage& async = engine.Async();
                                 async.ClearSelection();
                                 async.SetRowSelected(documentRow, true);
                                 auto dialog = std::make_unique<CAsyncProcessDlg>(async, &frame);
                                 dialog->Open();
                                 return dialog;
                             });
    }
    // The dialogs are made, shot at their sizes and destroyed one at a time, in the order they
    // were listed.
    for (const auto& [name, make] : dialogs) {
        ShootSizes(folder, name, paletteName, make);
    }
}

// An hour of made-up activity, so the panel's charts show what an hour looks like.
void FillAnHour(ActivityTrends& trends) {
    // Samples run every 5 s from one span before now up to now, inclusive; i counts them.
    const auto end = ActivityTrends::Clock::now();
    int i = 0;
    for (auto at = end - ActivityTrends::kSpan; at <= end; at += 5s, ++i) {
        // This slow wave repeats about every 251 samples, so the charts show gentle swings rather
        // than noise.
        const double wave = std::sin(i / 40.0);
        ActivityTrends::RefreshFigures figures;
        // At i = 0 the wave is 0, giving 20 clients. (i / 90) % 3 adds a step of 0 to 2 that
        // changes every 90 samples.
        figures.clientsConnected = static_cast<std::size_t>(20 + 4 * wave + (i / 90) % 3);
        figures.rates.clientsWithRate = figures.clientsConnected;
        figures.rates.sum.bytesReadPerSecond = 2.2e6 + 8e5 * wave + (i % 7) * 5e4;
        figures.rates.sum.bytesWrittenPerSecond = 6e6 + 2e6 * std::cos(i / 25.0);
        // Six per-state counts: four stay fixed and two vary slowly with the sample.
        figures.asyncByState = {0,
                                static_cast<std::size_t>(3 + 2 * wave),
                                static_cast<std::size_t>(2 + (i / 60) % 3),
                                9,
                                1,
                                0};
        // Refresh times cycle from 30 to 70 ms over 11 samples: 30 + 10 × 4 = 70 at the top.
        figures.refreshTime = std::chrono::milliseconds(30 + (i % 11) * 4);
        trends.RecordRefresh(at, figures);
        // Counts for five levels fall as the level rises. At i = 0, level 0 gets 40 × 1.2 = 48 and
        // level 4 gets 8 × 1.2 = 9.6, truncated to 9.
        for (std::uint32_t level = 0; level < 5; ++level) {
            const auto count = static_cast<std::uint64_t>(
                std::max(0.0, (40.0 / (level + 1)) * (1.2 + wave) + (i % (level + 3))));
            trends.RecordDebugMessages(at, level, count);
        }
    }
}

// The Clients tab with the rate columns, a regular expression in one column's filter and the
// Activity panel; the filter box with an expression that does not compile; the Debug tab's
// counts: insight-clients-, insight-clients-small-, filter-invalid-, insight-debug-<palette>.png.
void SaveInsight(CMainFrame& frame, const QString& folder, const QString& palette) {
    CMonitorView& view = frame.View();
    auto* dock = frame.findChild<CActivityDock*>();
    // The window is widened beyond its first-start size so the rate columns and the panel both
    // fit.
    frame.resize(CMainFrame::FirstStartSize() + QSize(380, 120));
    view.Tabs()->setCurrentIndex(0);
    // The mask 0xf sets the four low bits, shown as extra columns.
    view.PageView(Tab::Clients)->SetExtraColumnsShown(0xf);
    CFilterBar* bar = view.FilterBar(Tab::Clients);
    bar->ColumnBox()->setCurrentIndex(1);
    // A slash-delimited expression in column 1's filter, keeping values that end in an even digit.
    bar->TextBox()->setText(QStringLiteral("/[02468]$/"));
    // The action toggles the panel, so it is triggered only when the panel is hidden, to leave it
    // shown.
    if (!dock->isVisible()) {
        dock->toggleViewAction()->trigger();
    }
    dock->Redraw();
    PumpFor(150ms);
    Save(frame, QStringLiteral("%1/insight-clients-%2.png").arg(folder, palette));
    // Opened in a small window, the panel leaves the list most of it.
    dock->toggleViewAction()->trigger();
    frame.resize(900, 560);
    dock->toggleViewAction()->trigger();
    PumpFor(150ms);
    Save(frame, QStringLiteral("%1/insight-clients-small-%2.png").arg(folder, palette));

    frame.resize(CMainFrame::FirstStartSize());
    // This trigger hides the panel, which is shown at this point, so the invalid-filter shot shows
    // the full list.
    dock->toggleViewAction()->trigger();
    // The unbalanced parenthesis keeps the expression from compiling.
    bar->TextBox()->setText(QStringLiteral("/a(/"));
    PumpFor(100ms);
    Save(frame, QStringLiteral("%1/filter-invalid-%2.png").arg(folder, palette));
    // The filter and its column are reset so later shots start unfiltered.
    bar->TextBox()->clear();
    bar->ColumnBox()->setCurrentIndex(0);

    view.Tabs()->setCurrentIndex(1);
    // The Debug tab is pumped for longer than the other shots before it is saved.
    PumpFor(350ms);
    Save(frame, QStringLiteral("%1/insight-debug-%2.png").arg(folder, palette));
}

// The Debug tab and the Activity panel while the broker floods it with messages, then
// Change server to a host that takes the connection and never answers, on both palettes:
// flood-debug-, connecting-<palette>.png.
void SaveFloodAndConnecting(CMainFrame& frame, BrokerSimulator& broker, const QString& folder,
                            const QPalette& light) {
    auto* dock = frame.findChild<CActivityDock*>();
    frame.resize(CMainFrame::FirstStartSize() + QSize(380, 120));
    frame.View().Tabs()->setCurrentIndex(1);
    if (!dock->isVisible()) {
        dock->toggleViewAction()->trigger();
    }
    // The world's clock stands still here, so the messages are pushed: 500 a turn, as fast
    // as the window turns.
    std::uint32_t sent = 0;
    // The flood runs once per palette. sent keeps counting across both runs, so every message text
    // is unique and the levels cycle 0 to 4.
    for (const char* palette : {"light", "dark"}) {
        QApplication::setPalette(
            QString::fromLatin1(palette) == QStringLiteral("dark") ? DarkPalette() : light);
        QElapsedTimer flood;
        flood.start();
        // Each pass pushes 500 messages and then lets the window process events once, for 2.5 s in
        // all.
        while (flood.elapsed() < 2500) {
            for (int i = 0; i < 500; ++i, ++sent) {
                const std::string text = "Transaction " + std::to_string(sent) + " committed";
                broker.PushDebugMessage(
                    {u"importer", 12, sent % 5, std::u16string(text.begin(), text.end())});
            }
            QCoreApplication::processEvents();
        }
        PumpFor(200ms);
        Save(frame, QStringLiteral("%1/flood-debug-%2.png").arg(folder, QLatin1String(palette)));
    }
    dock->toggleViewAction()->trigger();
    frame.resize(CMainFrame::FirstStartSize());

    // A loopback socket bound to port 0 gets a free port from the kernel. It listens, so connects
    // complete in the kernel, but nothing accepts or answers, which keeps the client connecting.
    // getsockname reads back the chosen port.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(silent, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(silent, 8) != 0 ||
        ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(silent);
        // If the socket cannot be set up, the connecting shots are not taken.
        return;
    }
    const int silentPort = ntohs(address.sin_port);
    // The prompt answers at once, as if confirmed, with only the port changed to the silent one,
    // so Change server opens no dialog.
    frame.SetServerPrompt([silentPort](QWidget*, QString&, int& port) {
        port = silentPort;
        return true;
    });
    frame.RunCommand(kCmdChangeServer);
    for (const char* palette : {"light", "dark"}) {
        QApplication::setPalette(
            QString::fromLatin1(palette) == QStringLiteral("dark") ? DarkPalette() : light);
        PumpFor(200ms);
        Save(frame, QStringLiteral("%1/connecting-%2.png").arg(folder, QLatin1String(palette)));
    }
    // Waits up to 60 s for the background command to end before closing the socket it is stuck on.
    PumpUntil([&] { return !frame.Engine().BackgroundCommandRunning(); }, 60s);
    ::close(silent);
    QApplication::setPalette(light);
}

// The broker goes away after a run: the no-connection text with its offer of the last data,
// then each tab's last data under its banner, at two sizes and on both palettes:
// lost-, lastdata-<tab>-<width>x<height>-<light|dark>.png.
void SaveLastData(CMainFrame& frame, BrokerSimulator& broker, const QString& folder,
                  const QPalette& light) {
    const char* names[] = {"clients", "debug", "periodic", "async"};
    // The broker is stopped and a refresh is requested so the engine notices. The wait ends only
    // when the view shows the no-connection area.
    broker.Stop();
    frame.Engine().RefreshAll();
    PumpUntil([&] { return frame.View().CurrentArea() == PageArea::NoConnection; });
    const QSize sizes[] = {CMainFrame::FirstStartSize(), QSize(760, 420)};
    for (const char* palette : {"light", "dark"}) {
        QApplication::setPalette(
            QString::fromLatin1(palette) == QStringLiteral("dark") ? DarkPalette() : light);
        for (QSize size : sizes) {
            frame.resize(size);
            // Without last data, the no-connection text is shown on tab 1. Switching last data on
            // afterwards shows each tab's last data under its banner.
            frame.View().ShowLastData(false);
            frame.View().Tabs()->setCurrentIndex(1);
            PumpFor(100ms);
            Save(frame, QStringLiteral("%1/lost-%2x%3-%4.png")
                            .arg(folder)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(QLatin1String(palette)));
            frame.View().ShowLastData(true);
            // Names come from the names array through TabIndex, giving for example
            // lastdata-async-760x420-dark.png.
            for (Tab tab : kTabs) {
                frame.View().ShowTab(tab);
                PumpFor(100ms);
                Save(frame, QStringLiteral("%1/lastdata-%2-%3x%4-%5.png")
                                .arg(folder, QLatin1String(names[TabIndex(tab)]))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(QLatin1String(palette)));
            }
        }
    }
    QApplication::setPalette(light);
}

}  // namespace

// The Clients tab of the largest broker there can be, read in the middle with a row selected,
// before and after a refresh: large-clients-<before|after>-<light|dark>.png.
void SaveLargest(CMainFrame& frame, const QString& folder, const QPalette& light) {
    MonitorEngine& engine = frame.Engine();
    CListPageView& list = *frame.View().PageView(Tab::Clients);
    frame.resize(CMainFrame::FirstStartSize());
    frame.View().ShowTab(Tab::Clients);
    PumpFor(100ms);
    // With 65,535 clients the middle row is 32767. The list is scrolled to put that row at the top
    // and row 32770 is selected, so the selection sits a few lines down.
    const int middle = list.model()->rowCount() / 2;
    list.scrollTo(list.model()->index(middle, 0), QAbstractItemView::PositionAtTop);
    list.selectionModel()->select(list.model()->index(middle + 3, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const char* paletteName : {"light", "dark"}) {
        const QString palette = QString::fromLatin1(paletteName);
        QApplication::setPalette(palette == QStringLiteral("dark") ? DarkPalette() : light);
        PumpFor(100ms);
        Save(frame, QStringLiteral("%1/large-clients-before-%2.png").arg(folder, palette));
        // The after-shot waits until the cycle counter has passed its value before the refresh and
        // retrieval has ended.
        const int cycles = engine.RefreshCycles();
        engine.RefreshAll();
        PumpUntil([&] { return engine.RefreshCycles() > cycles && !engine.IsRetrieving(); });
        PumpFor(100ms);
        Save(frame, QStringLiteral("%1/large-clients-after-%2.png").arg(folder, palette));
    }
    QApplication::setPalette(light);
}

int main(int argc, char** argv) {
    // Falls back to the offscreen platform unless the caller has chosen one, so the program runs
    // without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    // The second argument chooses down, lost or largest. Any other value, or none, gives the full
    // run.
    bool disconnected = argc > 2 && QString::fromLatin1(argv[2]) == QStringLiteral("down");
    bool lost = argc > 2 && QString::fromLatin1(argv[2]) == QStringLiteral("lost");
    bool largest = argc > 2 && QString::fromLatin1(argv[2]) == QStringLiteral("largest");

    BrokerOptions options = SmallWorld();
    options.world.clientCount = largest ? 65535 : 24;
    options.world.periodicCount = 9;
    options.world.asyncCount = 14;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        std::fprintf(stderr, "simulator: %s\n", broker.LastError().c_str());
        return 1;
    }
    // The port is read before a down run stops the broker. The session then points at an address
    // where nothing answers.
    int port = broker.Port();
    if (disconnected) {
        broker.Stop();
    }

    CMonitorSession::Options frameOptions;
    frameOptions.backend = std::make_unique<MemorySettingsBackend>();
    frameOptions.engine.commandLineServer = WideString(u"127.0.0.1");
    frameOptions.engine.commandLinePort = port;
    // Quitting does nothing and every message box is answered Ok, so no box can stop the run.
    frameOptions.quit = [] {};
    frameOptions.boxResponder = [](const BoxRequest&) { return BoxAnswer::Ok; };
    CMonitorSession session(std::move(frameOptions));
    auto frame = std::make_unique<CMainFrame>(session);
    frame->resize(1000, 560);
    frame->Start();
    frame->show();
    MonitorEngine& engine = frame->Engine();
    // Waits for the first refresh cycle to finish before any shot.
    PumpUntil([&] { return engine.RefreshCycles() > 0 && !engine.IsRetrieving(); });

    if (!disconnected) {
        HasNotificationConnection(broker, engine.ClientId());
        const DebugMessage messages[] = {
            {u"importer", 12, 0, u"Message types imported: 42"},
            {u"scheduler", 0, 1, u"Periodic process Nightly.prc started"},
            {u"archive", 17, 2, u"Archive volume at 91 % of its quota"},
            {u"gateway", 9, 3, u"Lost the link to host ORION; retrying in 30 s"},
            {u"broker", 0, 4, u"Lock table exhausted\r\nsession 17 aborted"},
            {u"importer", 12, 1, u"Importing\tbatch 7 of 9"},
        };
        for (const DebugMessage& message : messages) {
            broker.PushDebugMessage(message);
        }
        // Waits for six rows, one for each message pushed above.
        PumpUntil([&] { return engine.Debug().RowCount() == 6; });
        // A second refresh after the world moved gives every client its rates.
        broker.AdvanceWorld(5s);
        engine.RefreshAll();
        PumpUntil([&] { return !engine.IsRetrieving(); });
        FillAnHour(frame->findChild<CActivityDock*>()->Trends());
    }

    // Each tab at the first-start size and at a small window, then every dialog, on a light and
    // a dark palette: <tab>[-down]-<width>x<height>-<light|dark>.png, <dialog>-...
    const char* names[] = {"clients", "debug", "periodic", "async"};
    // The style's standard palette serves as the light palette throughout.
    const QPalette light = QApplication::style()->standardPalette();
    if (largest) {
        SaveLargest(*frame, folder, light);
        frame->close();
        frame->Shutdown();
        return 0;
    }
    if (lost) {
        SaveLastData(*frame, broker, folder, light);
        frame->close();
        frame->Shutdown();
        return 0;
    }
    // Each tab is shot at two sizes: the first-start size and 900×560.
    const QSize sizes[] = {CMainFrame::FirstStartSize(), QSize(900, 560)};
    for (const char* paletteName : {"light", "dark"}) {
        QString palette = QString::fromLatin1(paletteName);
        QApplication::setPalette(palette == QStringLiteral("dark") ? DarkPalette() : light);
        SaveIconSheet(QStringLiteral("%1/icons-%2.png").arg(folder, palette));
        for (QSize size : sizes) {
            frame->resize(size);
            for (Tab tab : kTabs) {
                frame->View().ShowTab(tab);
                // On a live run, the tabs other than Clients have row 1 selected and shown.
                if (!disconnected && tab != Tab::Clients) {
                    frame->View().PageView(tab)->Page().SelectAndShow(1);
                }
                PumpFor(100ms);
                // Builds names such as debug-900x560-light.png, or clients-down-900x560-dark.png
                // in a down run.
                Save(*frame, QStringLiteral("%1/%2%3-%4x%5-%6.png")
                                 .arg(folder, QString::fromLatin1(names[TabIndex(tab)]),
                                      disconnected ? QStringLiteral("-down") : QString())
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(palette));
            }
        }
        // The dialogs and the insight shots are taken while the current palette is still set.
        SaveDialogs(*frame, folder, palette, !disconnected);
        if (!disconnected) {
            SaveInsight(*frame, folder, QString::fromLatin1(paletteName));
        }
    }
    QApplication::setPalette(light);
    if (!disconnected) {
        SaveFloodAndConnecting(*frame, broker, folder, light);
    }

    // The window is closed, shut down and destroyed before the broker is stopped.
    frame->close();
    frame->Shutdown();
    frame.reset();
    broker.Stop();
    return 0;
}
