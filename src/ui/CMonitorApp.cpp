#include "ui/CMonitorApp.h"

#include <QApplication>
#include <QMessageBox>

#include "app/CMonitorCommandLineInfo.h"
#include "app/FileSettingsBackend.h"
#include "app/ProductTexts.h"
#include "ui/CMainFrame.h"
#include "ui/Icons.h"
#include "ui/QtViewHost.h"

namespace farweave {

std::unique_ptr<QMessageBox> CMonitorApp::BuildHelpBox(const std::string& argument) {
    WideString text = CommandLineHelpText(WideString::FromUtf8(argument));
    BoxRequest request{QString::fromStdU16String(text.Text()),
                       QString::fromStdU16String(CommandLineHelpCaption().Text()), BoxIcon::None,
                       BoxButtons::Ok, false};
    return QtViewHost::BuildMessageBox(request, nullptr);
}

int CMonitorApp::Run(const std::vector<std::string>& arguments) {
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setApplicationDisplayName(QString());

    CMonitorCommandLineInfo commandLine = ParseCommandLine(arguments);
    for (const WideString& illegal : commandLine.illegalArguments) {
        BuildHelpBox(illegal.ToNarrow())->exec();
    }

    CMainFrame::Options options;
    options.backend = std::make_unique<FileSettingsBackend>();
    options.engine.commandLineServer = commandLine.server;
    options.engine.commandLinePort = commandLine.port;
    CMainFrame frame(std::move(options));
    frame.Start();
    frame.show();
    int code = QApplication::exec();
    frame.Shutdown();
    return code;
}

}  // namespace farweave
