/*
 * Maps each SessionState to its lowercase name, indexed by the enum's value.
 */
#include "exporter/TargetSnapshot.h"

#include <array>

namespace farweave {

// Fails to build when a state follows EndedByBroker without kSessionStates and the names growing
// with it.
static_assert(static_cast<int>(SessionState::EndedByBroker) + 1 == TargetSnapshot::kSessionStates);

std::string_view TargetSnapshot::StateName(SessionState state) {
    static constexpr std::array<std::string_view, kSessionStates> kNames = {
        "connecting",    "logged_on",        "no_connection",
        "logon_refused", "version_mismatch", "ended_by_broker"};
    return kNames[static_cast<std::size_t>(state)];
}

}  // namespace farweave
