#pragma once

namespace farweave {

// For a program that runs until it is told to stop: blocks SIGINT, SIGTERM and SIGHUP in the
// calling thread, and so in every thread started after it, ignores SIGPIPE, and returns a
// signalfd that becomes readable when one of the three arrives; -1 when none could be made.
// Call it before any thread starts, so the signals reach only the descriptor and the program
// ends cleanly.
int OpenStopSignals();

}  // namespace farweave
