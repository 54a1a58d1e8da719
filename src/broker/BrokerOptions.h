#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/FaultSettings.h"
#include "broker/WorldSettings.h"

namespace farweave {

// Everything a simulator is started with.
struct BrokerOptions {
    std::string bindAddress = "127.0.0.1";
    // More IPv4 addresses to listen on at the same port, so that a test can tell its monitors
    // apart by the address each connects to.
    std::vector<std::string> extraBindAddresses;
    std::uint16_t port = 7250;  // 0: an ephemeral port, read back with Port()
    // The broker's version text (UTF-8); the monitor logs on only when it equals its own.
    std::string versionText = FARWEAVE_VERSION_TEXT;
    std::string wrongVersionText = "2.9.1.0077";
    WorldSettings world;
    int replyLatencyMs = 0;
    // With the manual clock the world moves only through AdvanceWorld; otherwise with the wall
    // clock.
    bool manualClock = false;
    // Keep the bytes of every greeting and request received, for ReceivedRequests.
    bool recordRequests = false;
    // Print one line for every greeting and request received to standard output, or hand it
    // to requestLog when that is set. requestLog runs on the simulator's thread with its lock
    // held: it must not call back into the simulator.
    bool logRequests = false;
    std::function<void(const std::string&)> requestLog;
    FaultSettings faults;
    // Every debug message's text begins "#N " with N counting the simulator's messages from 1,
    // so that a reader can check it saw each one once and in order.
    bool numberMessages = false;
    // A notification connection whose peer reads too slowly loses its oldest debug messages
    // beyond this many queued bytes.
    std::size_t notificationQueueLimit = 2u * 1024u * 1024u;
    // A connection with replies of more than this many bytes not yet taken by its peer is not
    // read until they have gone out.
    std::size_t replyBackpressureLimit = 4u * 1024u * 1024u;
    // A peer that leaves a greeting or packet half sent this long loses its connection.
    int stallTimeoutMs = 30000;
    int maxConnections = 4096;

    // The program's fleet: this many worlds in one process (see BrokerFleet), served by this
    // many loops (0: chosen by the machine); their ports written to portsFile, one a line, once
    // all listen. A simulator on its own ignores these.
    int brokers = 1;
    int loops = 0;
    std::string portsFile;
};

}  // namespace farweave
