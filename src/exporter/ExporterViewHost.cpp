/*
 * Implements the ViewHost with no display. Display calls do nothing and boxes get their default
 * answer. Calls from engine threads either queue work on tasks_ or set atomic flags, then call
 * wake_ so the worker runs Pump or reads the flags.
 */
#include "exporter/ExporterViewHost.h"

#include <utility>
#include <variant>

namespace farweave {

ExporterViewHost::ExporterViewHost(std::function<void()> wake) : wake_(std::move(wake)) {}

ExporterViewHost::~ExporterViewHost() {
    // Closing the queue on destruction releases any engine thread still waiting in RunOnUi.
    BeginShutdown();
}

void ExporterViewHost::SetTitle(const WideString& /*title*/) {}

void ExporterViewHost::SetStatusText(const WideString& /*text*/) {}

BoxAnswer ExporterViewHost::ShowMessageBox(const WideString& /*text*/,
                                           const WideString& /*caption*/, BoxIcon /*icon*/,
                                           BoxButtons buttons, bool /*ownedByView*/) {
    return DefaultAnswer(buttons);
}

void ExporterViewHost::PostQuit() {
    wake_();
}

void ExporterViewHost::OnSessionEvent(const SessionEvent& event) {
    // Only three states set a flag, but every state change still wakes the worker; events other
    // than state changes, RefreshCompleted and ExchangeEnded return without waking.
    if (const auto* state = std::get_if<SessionStateChanged>(&event)) {
        if (state->state == SessionState::LogonRefused) {
            logonRefused_ = true;
        } else if (state->state == SessionState::VersionMismatch) {
            versionMismatched_ = true;
        } else if (state->state == SessionState::EndedByBroker) {
            sessionEnded_ = true;
        }
    } else if (!std::holds_alternative<RefreshCompleted>(event) &&
               !std::holds_alternative<ExchangeEnded>(event)) {
        return;
    }
    wake_();
}

void ExporterViewHost::ShowPageArea(PageArea /*area*/) {}

bool ExporterViewHost::RunOnUi(const std::function<void()>& work) {
    return tasks_.Run(work, wake_);
}

void ExporterViewHost::DebugMessagesQueued() {
    debugQueued_ = true;
    wake_();
}

void ExporterViewHost::Pump() {
    tasks_.RunQueued();
}

void ExporterViewHost::BeginShutdown() {
    tasks_.Close();
}

}  // namespace farweave
