#include "ui/CMonitorApp.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <memory>

#include "app/CMonitorCommandLineInfo.h"
#include "app/FileSettingsBackend.h"
#include "app/ProductTexts.h"
#include "session/MonitorEngine.h"
#include "ui/CCommandLineHelpBox.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorDialogs.h"
#include "ui/CMonitorSession.h"
#include "ui/CWindowControl.h"
#include "ui/Icons.h"

namespace farweave {

void CMonitorApp::SetUpApplication() {
    QApplication::setWindowIcon(ProgramIcon());
    // No application display name: the window system would append it to every title, and the
    // titles already are the monitor's own texts.
}

int CMonitorApp::Run(const std::vector<std::string>& arguments) {
    SetUpApplication();

    CMonitorCommandLineInfo commandLine = ParseCommandLine(arguments);
    for (const WideString& illegal : commandLine.illegalArguments) {
        CCommandLineHelpBox box(QString::fromStdU16String(illegal.Text()));
        box.exec();
    }
    for (const WideString& error : commandLine.usageErrors) {
        CCommandLineHelpBox box(
            CCommandLineHelpBox::UsageError{QString::fromStdU16String(error.Text())});
        box.exec();
    }

    CMonitorSession::Options options;
    options.backend = std::make_unique<FileSettingsBackend>();
    options.engine.commandLineServer = commandLine.server;
    options.engine.commandLinePort = commandLine.port;
    // The window drains on every nudge; a full queue holds up the broker instead of losing
    // lines of the output file.
    options.engine.losslessMessages = true;
    CMonitorSession session(std::move(options));
    bool saved = true;
    int code = 0;
    {
        CMainFrame frame(session);
        CMonitorDialogs dialogs(frame);
        std::unique_ptr<CWindowControl> control;
        if (const char* path = std::getenv(CWindowControl::kEnvironmentVariable);
            path != nullptr && *path != '\0') {
            control = std::make_unique<CWindowControl>(frame, QString::fromLocal8Bit(path));
        }
        frame.Start();
        frame.show();
        code = QApplication::exec();
        saved = frame.Shutdown();
    }
    if (!saved) {
        QMessageBox::warning(
            nullptr, QString::fromStdU16String(MonitorTitle().Text()),
            QString::fromStdU16String(std::u16string(MonitorEngine::kSettingsNotSavedText)));
    }
    return code;
}

}  // namespace farweave
