#pragma once

#include <string>

#include "broker/BrokerSimulator.h"

namespace farweave {

// The simulator's console: one command a line on standard input, for demonstrations.
class ConsoleControl {
  public:
    explicit ConsoleControl(BrokerSimulator& simulator);

    // Carries out one command line; returns the text to print. Sets quit on "quit".
    std::string Execute(const std::string& line, bool& quit);

  private:
    BrokerSimulator& simulator_;
};

}  // namespace farweave
