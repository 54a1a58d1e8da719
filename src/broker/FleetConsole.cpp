/*
 * Routes console lines for a fleet of simulators. Fleet-level commands are handled here; every
 * other line goes to a ConsoleControl built for the chosen world, which starts at 0 and stays
 * chosen between calls.
 */
#include "broker/FleetConsole.h"

#include <algorithm>
#include <sstream>

#include "broker/ConsoleControl.h"

namespace farweave {

namespace {

const char kFleetHelp[] =
    "  world I [COMMAND]          choose broker I (from 0), or give it one command\n"
    "  fleet                      all brokers at once: ports, sessions, requests\n";

}  // namespace

FleetConsole::FleetConsole(BrokerFleet& fleet) : fleet_(fleet) {}

std::string FleetConsole::Execute(const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    // With a single broker, 'world' and 'fleet' are not recognized here and fall through to the
    // simulator's console, which reports them as unknown.
    const bool many = fleet_.Size() > 1;
    if (command == "help") {
        ConsoleControl console(fleet_.World(chosen_));
        // The fleet lines are appended only when there is more than one broker.
        std::string help = console.Execute(line, quit);
        return many ? help + kFleetHelp : help;
    }
    if (many && command == "world") {
        long long index = -1;
        // Reading a signed value lets a negative index be refused instead of wrapping to a huge
        // size_t.
        if (!(in >> index) || index < 0 || static_cast<std::size_t>(index) >= fleet_.Size()) {
            return "world I [COMMAND], I from 0 to " + std::to_string(fleet_.Size() - 1) + "\n";
        }
        std::string rest;
        std::getline(in >> std::ws, rest);
        BrokerSimulator& world = fleet_.World(static_cast<std::size_t>(index));
        if (rest.empty()) {
            chosen_ = static_cast<std::size_t>(index);
            return "broker " + std::to_string(index) + " on port " + std::to_string(world.Port()) +
                   "\n";
        }
        ConsoleControl console(world);
        return console.Execute(rest, quit);
    }
    if (many && command == "fleet") {
        std::size_t listening = 0;
        std::size_t sessions = 0;
        std::size_t connections = 0;
        std::uint64_t requests = 0;
        for (std::size_t i = 0; i < fleet_.Size(); ++i) {
            const SimulatorStatus status = fleet_.World(i).Status();
            listening += status.listening ? 1 : 0;
            sessions += status.sessions.size();
            connections += status.openConnections;
            requests += status.requestsServed;
        }
        const std::vector<std::uint16_t> ports = fleet_.Ports();
        const auto [low, high] = std::minmax_element(ports.begin(), ports.end());
        std::ostringstream out;
        out << fleet_.Size() << " brokers on ports " << *low << "-" << *high << " (" << listening
            << " listening), " << fleet_.LoopCount() << " loops, " << connections
            << " connections, " << sessions << " sessions, " << requests << " requests served\n";
        return out.str();
    }
    ConsoleControl console(fleet_.World(chosen_));
    return console.Execute(line, quit);
}

}  // namespace farweave
