/*
 * Turns one console line into a call on the BrokerSimulator and returns the reply text. The first
 * word picks the command, and the remaining words are read from the same stream as its arguments.
 * Each command checks its arguments before touching the simulator: bad or missing ones give a
 * usage line and change nothing. An unknown first word gives a hint to type help.
 */
#include "broker/ConsoleControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "values/WideString.h"

namespace farweave {

namespace {

// Execute fills the %s line with the current fault names, so the list always matches the fault
// table.
const char kHelp[] =
    "Commands:\n"
    "  status                     sessions, connections and counters\n"
    "  advance SECONDS            move the world on\n"
    "  fault NAME                 inject a fault (none clears all):\n"
    "                             %s\n"
    "  latency MS                 delay every reply\n"
    "  rate N                     debug messages per second\n"
    "  all-disabled on|off        the configuration switch of the periodic processes\n"
    "  message LEVEL TEXT         push one debug message to every monitor\n"
    "  end-session ID             end a monitor's session (messageType 30)\n"
    "  drop-notifications ID      close a session's notification connections\n"
    "  stop-listening | start-listening\n"
    "  restart [MS]               close every connection, listen again after MS (default 0)\n"
    "  sessions                   every session as a JSON line: its address and the numbered\n"
    "                             messages it was sent; then 'sessions end'\n"
    "  quit\n";

}  // namespace

ConsoleControl::ConsoleControl(BrokerSimulator& simulator) : simulator_(simulator) {}

std::string ConsoleControl::Execute(const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::ostringstream out;
    // A blank line, or one of only spaces, prints nothing.
    if (command.empty()) {
        return "";
    }
    if (command == "help") {
        std::string names;
        for (const std::string& name : FaultNames()) {
            names += (names.empty() ? "" : " ") + name;
        }
        std::string help = kHelp;
        // kHelp holds one %s, so find succeeds here.
        help.replace(help.find("%s"), 2, names);
        return help;
    }
    if (command == "quit" || command == "exit") {
        quit = true;
        return "stopping\n";
    }
    if (command == "status") {
        // Status is taken once, so the summary line and the session lines describe the same
        // moment.
        const SimulatorStatus status = simulator_.Status();
        out << "port " << status.port << (status.listening ? " listening" : " not listening")
            << ", " << status.openConnections << " connections, " << status.sessions.size()
            << " sessions, " << status.requestsServed << " requests served, "
            << status.protocolErrors << " protocol errors, " << status.debugMessagesGenerated
            << " debug messages (" << status.debugMessagesDropped << " dropped)\n";
        for (const auto& session : status.sessions) {
            out << "  session " << session.clientId << ": " << session.notificationConnections
                << " notification connection(s), " << session.counters[0] << " packets read, "
                << session.counters[1] << " written, " << session.debugMessagesDropped
                << " debug messages dropped\n";
        }
        return out.str();
    }
    if (command == "advance") {
        double seconds = 0;
        // Example: 'advance 1.5' moves the world by 1,500,000 µs; the cap of 1e7 seconds keeps the
        // microsecond count far inside int64.
        if (!(in >> seconds) || seconds <= 0 || seconds > 1e7) {
            return "advance SECONDS (a positive number)\n";
        }
        simulator_.AdvanceWorld(
            std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)));
        return "ok\n";
    }
    if (command == "fault") {
        std::string name;
        in >> name;
        // The settings are read, changed and written back, so a fault name adds to the faults
        // already set and only 'none' clears them. A missing name reads as empty and is reported
        // as unknown.
        FaultSettings faults = simulator_.Faults();
        if (!ApplyFaultName(name, faults)) {
            return "unknown fault '" + name + "'; see help\n";
        }
        simulator_.SetFaults(faults);
        return "ok\n";
    }
    if (command == "latency" || command == "rate") {
        double value = 0;
        if (!(in >> value) || value < 0) {
            return command + " needs a number\n";
        }
        if (command == "latency") {
            // Latency is capped at 600000 ms before the conversion to int.
            simulator_.SetReplyLatency(static_cast<int>(std::min(value, 600000.0)));
        } else {
            simulator_.SetDebugRate(value);
        }
        return "ok\n";
    }
    if (command == "all-disabled") {
        std::string value;
        in >> value;
        if (value != "on" && value != "off") {
            return "all-disabled on|off\n";
        }
        simulator_.SetAllPeriodicDisabled(value == "on");
        return "ok\n";
    }
    if (command == "message") {
        DebugMessage message;
        if (!(in >> message.level)) {
            return "message LEVEL TEXT\n";
        }
        std::string text;
        // Whitespace is skipped first, so the spaces before the text are dropped while those
        // inside it stay.
        std::getline(in >> std::ws, text);
        message.clientName = u"Console";
        // The console text is read as UTF-8 and stored as the message's UTF-16 text.
        message.text = WideString::FromUtf8(text).Text();
        simulator_.PushDebugMessage(message);
        return "ok\n";
    }
    if (command == "end-session" || command == "drop-notifications") {
        std::int32_t id = 0;
        if (!(in >> id)) {
            return command + " ID\n";
        }
        // Both commands share the argument parsing and differ only in the simulator call; false
        // means there is no session with that id.
        const bool done = command == "end-session" ? simulator_.EndSession(id)
                                                   : simulator_.DropNotificationConnections(id);
        return done ? "ok\n" : "no such session\n";
    }
    if (command == "stop-listening") {
        return simulator_.StopListening() ? "ok\n" : "not listening\n";
    }
    if (command == "restart") {
        double down = 0;
        // With no argument, the restart is immediate.
        if (!(in >> down)) {
            down = 0;
        }
        // isfinite guards the cast below; values out of range are refused rather than clamped.
        if (!std::isfinite(down) || down < 0 || down > 3600000) {
            return "restart [MS], MS from 0 to 3600000\n";
        }
        return simulator_.Restart(std::chrono::milliseconds(static_cast<std::int64_t>(down)))
                   ? "ok\n"
                   : "not running\n";
    }
    if (command == "sessions") {
        for (const SessionRecord& record : simulator_.SessionRecords()) {
            const SentTally& sent = record.sent;
            // Writes one JSON object per record. The closing 'sessions end' line tells a reader
            // the list is complete, even when it is empty.
            out << "{\"serial\":" << record.serial << ",\"clientId\":" << record.clientId
                << ",\"local\":\"" << record.localAddress
                << "\",\"open\":" << (record.open ? "true" : "false") << ",\"sent\":" << sent.count
                << ",\"levels\":[";
            for (std::size_t i = 0; i < sent.byLevel.size(); ++i) {
                out << (i > 0 ? "," : "") << sent.byLevel[i];
            }
            out << "],\"first\":" << sent.first << ",\"last\":" << sent.last
                << ",\"sum\":" << sent.sum << ",\"sumSquares\":" << sent.sumSquares
                << ",\"ascending\":" << (sent.ascending ? "true" : "false")
                << ",\"dropped\":" << record.dropped << "}\n";
        }
        out << "sessions end\n";
        return out.str();
    }
    // A failure reports the simulator's last error text.
    if (command == "start-listening") {
        return simulator_.StartListening() ? "ok\n"
                                           : "cannot listen: " + simulator_.LastError() + "\n";
    }
    return "unknown command '" + command + "'; type help\n";
}

}  // namespace farweave
