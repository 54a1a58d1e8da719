#pragma once

#include <string>

#include "broker/BrokerOptions.h"

namespace farweave {

// The simulator's command line.
class BrokerCommandLine {
  public:
    struct Result {
        bool run = false;  // false: print message and end with exitCode (help or an error)
        int exitCode = 0;
        std::string message;
    };

    static Result Parse(int argc, const char* const* argv, BrokerOptions& options);
};

}  // namespace farweave
