#include <QApplication>

#include <string>
#include <vector>

#include "ui/CMonitorApp.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Qt has taken its own options out of argv by now.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    farweave::CMonitorApp monitor;
    return monitor.Run(arguments);
}
