// Renders the main window on each tab against the simulator's world, and the About dialog and
// the command-line help box, into PNG files in the folder named by the first argument.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>

#include <cmath>
#include <cstdio>
#include <memory>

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

bool Save(QWidget& widget, const QString& path) {
    QPixmap pixmap = widget.grab();
    bool saved = pixmap.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), pixmap.width(),
                pixmap.height());
    return saved;
}

// Every icon at 16 and 32 pixels, enlarged four times without smoothing, to judge crispness.
void SaveIconSheet(const QString& path) {
    QStringList names;
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext()) {
        names << QFileInfo(it.next()).completeBaseName();
    }
    names.sort();
    constexpr int kScale = 4;
    constexpr int kCell = 16 * kScale + 32 * kScale + 24;
    QPixmap sheet(kCell * 6, (static_cast<int>(names.size()) + 5) / 6 * (32 * kScale + 12));
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < names.size(); ++i) {
        QIcon icon = SvgIcon(names[i]);
        int x = (i % 6) * kCell;
        int y = (i / 6) * (32 * kScale + 12);
        painter.drawPixmap(x, y, icon.pixmap(16, 16).scaled(16 * kScale, 16 * kScale));
        painter.drawPixmap(x + 16 * kScale + 8, y,
                           icon.pixmap(32, 32).scaled(32 * kScale, 32 * kScale));
    }
    painter.end();
    sheet.save(path);
    std::printf("wrote %s: %s\n", qPrintable(path), qPrintable(names.join(QLatin1Char(' '))));
}

void Shoot(QWidget& dialog, const QString& path) {
    dialog.show();
    PumpFor(std::chrono::milliseconds(50));
    Save(dialog, path);
    dialog.hide();
}

// Each dialog as it opens on the simulator's world.
void SaveDialogs(CMainFrame& frame, const QString& folder) {
    MonitorEngine& engine = frame.Engine();
    {
        OptionsDialogModel::Values values = OptionsDialogModel::FromSettings(engine.Settings());
        values.writeToFile = 1;
        values.fileName = WideString(u"/var/log/farweave/monitor.log");
        COptionsDlg options(&frame, values);
        Shoot(options, folder + QStringLiteral("/options.png"));
    }
    {
        CConnectDlg connect(&frame, engine.ServerName(), static_cast<std::uint32_t>(engine.Port()));
        Shoot(connect, folder + QStringLiteral("/connect.png"));
    }
    {
        CStartProcessDlg start(&frame);
        Shoot(start, folder + QStringLiteral("/start.png"));
    }
    {
        engine.Debug().ClearSelection();
        engine.Debug().SetRowSelected(4, true);
        CMessageDlg message(engine.Debug(), &frame);
        message.Open();
        Shoot(message, folder + QStringLiteral("/message.png"));
    }
    {
        CFindDlg find(&frame, QStringLiteral("error"));
        Shoot(find, folder + QStringLiteral("/find.png"));
    }
    AsyncProcessPage& async = engine.Async();
    for (int row = 0; row < async.RowCount(); ++row) {
        async.ClearSelection();
        async.SetRowSelected(row, true);
        CAsyncProcessDlg dialog(async, &frame);
        dialog.Open();
        // One document with a DTD shows the most kinds of piece.
        if (dialog.Model().Rendered() != nullptr &&
            async.RowText(row, 6).find("DOCTYPE") != std::string::npos) {
            Shoot(dialog, folder + QStringLiteral("/async-dialog.png"));
            break;
        }
    }
}

// An hour of made-up activity, so the panel's charts show what an hour looks like.
void FillAnHour(ActivityTrends& trends) {
    const auto end = ActivityTrends::Clock::now();
    int i = 0;
    for (auto at = end - ActivityTrends::kSpan; at <= end; at += 5s, ++i) {
        const double wave = std::sin(i / 40.0);
        ActivityTrends::RefreshFigures figures;
        figures.clientsConnected = static_cast<std::size_t>(20 + 4 * wave + (i / 90) % 3);
        figures.rates.clientsWithRate = figures.clientsConnected;
        figures.rates.sum.bytesReadPerSecond = 2.2e6 + 8e5 * wave + (i % 7) * 5e4;
        figures.rates.sum.bytesWrittenPerSecond = 6e6 + 2e6 * std::cos(i / 25.0);
        figures.asyncByState = {0,
                                static_cast<std::size_t>(3 + 2 * wave),
                                static_cast<std::size_t>(2 + (i / 60) % 3),
                                9,
                                1,
                                0};
        figures.refreshTime = std::chrono::milliseconds(30 + (i % 11) * 4);
        trends.RecordRefresh(at, figures);
        for (std::uint32_t level = 0; level < 5; ++level) {
            const auto count = static_cast<std::uint64_t>(
                std::max(0.0, (40.0 / (level + 1)) * (1.2 + wave) + (i % (level + 3))));
            trends.RecordDebugMessages(at, level, count);
        }
    }
}

// The Clients tab with the rate columns, a regular expression in one column's filter and the
// Activity panel; the filter box with an expression that does not compile; the Debug tab's
// counts: insight-clients-, filter-invalid-, insight-debug-<palette>.png.
void SaveInsight(CMainFrame& frame, const QString& folder, const QString& palette) {
    CMonitorView& view = frame.View();
    auto* dock = frame.findChild<CActivityDock*>();
    frame.resize(CMainFrame::FirstStartSize() + QSize(380, 120));
    view.Tabs()->setCurrentIndex(0);
    view.PageView(0)->SetExtraColumnsShown(0xf);
    CFilterBar* bar = view.FilterBar(0);
    bar->ColumnBox()->setCurrentIndex(1);
    bar->TextBox()->setText(QStringLiteral("/[02468]$/"));
    if (!dock->isVisible()) {
        dock->toggleViewAction()->trigger();
    }
    dock->Redraw();
    PumpFor(150ms);
    Save(frame, QStringLiteral("%1/insight-clients-%2.png").arg(folder, palette));

    frame.resize(CMainFrame::FirstStartSize());
    dock->toggleViewAction()->trigger();
    bar->TextBox()->setText(QStringLiteral("/a(/"));
    PumpFor(100ms);
    Save(frame, QStringLiteral("%1/filter-invalid-%2.png").arg(folder, palette));
    bar->TextBox()->clear();
    bar->ColumnBox()->setCurrentIndex(0);

    view.Tabs()->setCurrentIndex(1);
    PumpFor(350ms);
    Save(frame, QStringLiteral("%1/insight-debug-%2.png").arg(folder, palette));
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    bool disconnected = argc > 2 && QString::fromLatin1(argv[2]) == QStringLiteral("down");

    SaveIconSheet(folder + QStringLiteral("/icons.png"));

    BrokerOptions options = SmallWorld();
    options.world.clientCount = 24;
    options.world.periodicCount = 9;
    options.world.asyncCount = 14;
    BrokerSimulator broker(options);
    if (!broker.Start()) {
        std::fprintf(stderr, "simulator: %s\n", broker.LastError().c_str());
        return 1;
    }
    int port = broker.Port();
    if (disconnected) {
        broker.Stop();
    }

    CMonitorSession::Options frameOptions;
    frameOptions.backend = std::make_unique<MemorySettingsBackend>();
    frameOptions.engine.commandLineServer = WideString(u"127.0.0.1");
    frameOptions.engine.commandLinePort = port;
    frameOptions.quit = [] {};
    frameOptions.boxResponder = [](const BoxRequest&) { return BoxAnswer::Ok; };
    CMonitorSession session(std::move(frameOptions));
    auto frame = std::make_unique<CMainFrame>(session);
    frame->resize(1000, 560);
    frame->Start();
    frame->show();
    MonitorEngine& engine = frame->Engine();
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
        PumpUntil([&] { return engine.Debug().RowCount() == 6; });
        // A second refresh after the world moved gives every client its rates.
        broker.AdvanceWorld(5s);
        engine.RefreshAll();
        PumpUntil([&] { return !engine.IsRetrieving(); });
        FillAnHour(frame->findChild<CActivityDock*>()->Trends());
    }

    // Each tab at the first-start size and at a small window, on a light and a dark palette:
    // <tab>[-down]-<width>x<height>-<light|dark>.png
    const char* names[] = {"clients", "debug", "periodic", "async"};
    const QPalette light = QApplication::style()->standardPalette();
    const QSize sizes[] = {CMainFrame::FirstStartSize(), QSize(900, 560)};
    for (const char* paletteName : {"light", "dark"}) {
        QApplication::setPalette(
            QString::fromLatin1(paletteName) == QStringLiteral("dark") ? DarkPalette() : light);
        for (QSize size : sizes) {
            frame->resize(size);
            for (int tab = 0; tab < CMonitorView::kTabs; ++tab) {
                frame->View().Tabs()->setCurrentIndex(tab);
                if (!disconnected && tab > 0) {
                    frame->View().PageView(tab)->Page().SelectAndShow(1);
                }
                PumpFor(100ms);
                Save(*frame, QStringLiteral("%1/%2%3-%4x%5-%6.png")
                                 .arg(folder, QString::fromLatin1(names[tab]),
                                      disconnected ? QStringLiteral("-down") : QString())
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(QString::fromLatin1(paletteName)));
            }
        }
        if (!disconnected) {
            SaveInsight(*frame, folder, QString::fromLatin1(paletteName));
        }
    }
    QApplication::setPalette(light);

    {
        CAboutDlg about(frame.get());
        about.show();
        PumpFor(50ms);
        Save(about, folder + QStringLiteral("/about.png"));
    }

    if (!disconnected) {
        SaveDialogs(*frame, folder);
    }

    CCommandLineHelpBox help(QStringLiteral("?"));
    help.show();
    PumpFor(50ms);
    Save(help, folder + QStringLiteral("/help.png"));
    help.hide();

    frame->close();
    frame->Shutdown();
    frame.reset();
    broker.Stop();
    return 0;
}
