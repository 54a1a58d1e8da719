#include "ui/CMonitorApp.h"

#include <QApplication>
#include <QMessageBox>

#include "app/CMonitorCommandLineInfo.h"
#include "app/FileSettingsBackend.h"
#include "app/ProductTexts.h"
#include "session/MonitorEngine.h"
#include "ui/CCommandLineHelpBox.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorDialogs.h"
#include "ui/Icons.h"

namespace farweave {

int CMonitorApp::Run(const std::vector<std::string>& arguments) {
    QApplication::setWindowIcon(ProgramIcon());
    // Window titles already carry the product title; the window system adds no name of its own.
    QApplication::setApplicationDisplayName(QString::fromStdU16String(MonitorTitle().Text()));

    CMonitorCommandLineInfo commandLine = ParseCommandLine(arguments);
    for (const WideString& illegal : commandLine.illegalArguments) {
        CCommandLineHelpBox box(QString::fromStdU16String(illegal.Text()));
        box.exec();
    }

    CMainFrame::Options options;
    options.backend = std::make_unique<FileSettingsBackend>();
    options.engine.commandLineServer = commandLine.server;
    options.engine.commandLinePort = commandLine.port;
    CMainFrame frame(std::move(options));
    CMonitorDialogs dialogs(frame);
    frame.Start();
    frame.show();
    int code = QApplication::exec();
    if (!frame.Shutdown()) {
        QMessageBox::warning(
            nullptr, QString::fromStdU16String(MonitorTitle().Text()),
            QString::fromStdU16String(std::u16string(MonitorEngine::kSettingsNotSavedText)));
    }
    return code;
}

}  // namespace farweave
