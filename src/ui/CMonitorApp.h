#pragma once

#include <memory>
#include <string>
#include <vector>

class QMessageBox;

namespace farweave {

// The start-up of the desktop program: product texts, the command line with its help box,
// the main frame, the first connect, the message loop.
class CMonitorApp {
  public:
    // arguments: those after the program name, as the window system left them. Needs a
    // QApplication; returns the exit code of its event loop.
    int Run(const std::vector<std::string>& arguments);

    // The help box for an illegal argument (given without its prefix), not shown.
    static std::unique_ptr<QMessageBox> BuildHelpBox(const std::string& argument);
};

}  // namespace farweave
