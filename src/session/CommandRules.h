#pragma once

#include <cstdint>

#include "session/CommandIds.h"
#include "session/Tab.h"

namespace farweave {

// The enable and check rules of every command, shared by the desktop window and the console.
// Pure: the engine gathers what the rules look at, so each rule is tested without a window.
class CommandRules {
  public:
    struct Context {
        // The tab the front end shows, whose commands are offered.
        Tab tab = Tab::Clients;
        bool rowSelected = false;    // on the page of that tab
        bool canDisconnect = false;  // a client other than the monitor itself is selected
        bool outputToFile = false;
        bool displayMessages = true;
        std::uint32_t refreshRate = 60000;
        bool showsWaiting = true;
        bool showsRunning = true;
        bool showsComplete = true;
        bool showsError = true;
    };

    static CommandState Query(CommandId command, const Context& context);
};

}  // namespace farweave
