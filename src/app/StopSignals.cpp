/*
 * Blocks SIGINT, SIGTERM and SIGHUP before creating a signalfd for them, so they stay pending for
 * the descriptor; SIGPIPE is ignored.
 */
#include "app/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>

namespace farweave {

int OpenStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace farweave
