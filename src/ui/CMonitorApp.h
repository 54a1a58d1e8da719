#pragma once

#include <string>
#include <vector>

namespace farweave {

// The start-up of the desktop program: product texts, the command line with its help box,
// the main frame, the first connect, the message loop.
class CMonitorApp {
  public:
    // What the whole application gets before its first window: the icon.
    static void SetUpApplication();
    // arguments: those after the program name, as the window system left them. Needs a
    // QApplication; returns the exit code of its event loop.
    int Run(const std::vector<std::string>& arguments);
};

}  // namespace farweave
