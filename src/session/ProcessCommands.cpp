/*
 * Carries out the process and client commands on the broker's main connection. Each command first
 * claims the connection through the ExchangeSite and returns false at once when the claim is
 * refused. Most run through RunProcessCommand, which shows a progress text, wraps the connection
 * in a pipelined channel whose progress is reported, and hands that channel to an operation.
 * Fetched rows are applied through the host's RunOnUi. A single-process stop refreshes its page
 * again under a second claim, and a disconnect refreshes every page.
 */
#include "session/ProcessCommands.h"

#include <optional>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "pages/AsyncProcessPage.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/AsyncFilterSwitches.h"
#include "session/ExchangeSite.h"
#include "session/PageSet.h"
#include "session/ViewHost.h"
#include "transport/BrokerConnection.h"

namespace farweave {

// A process command: the guard with its busy text, the progress text, the operation on the
// main connection, and the idle text again.
bool ProcessCommands::RunProcessCommand(CommandId command, unsigned progressId,
                                        const std::function<bool(RequestChannel&)>& operation) {
    // The claim lives until this function returns, so the operation and any page refresh inside it
    // run while no other exchange can use the connection.
    ExchangeGate::Claim claim =
        site_.BeginExchange(ExchangeKind::Command, command, ExchangeGate::ClaimKind::Session);
    // An empty claim means another exchange holds the connection; the busy text and the refusal
    // come from the site, so nothing is shown here.
    if (!claim) {
        return false;
    }
    site_.ShowStatus(progressId);
    auto connection = site_.MainConnection();
    BrokerConnectionChannel channel(*connection, site_.PipelineDepth());
    site_.ReportProgressOf(channel);
    return operation(channel);
}

bool ProcessCommands::RefreshProcessList(Tab page) {
    return RefreshProcessPage(page == Tab::Async);
}

// The result is the applier's own, stored into the captured flag by the lambda given to RunOnUi.
bool ProcessCommands::ApplyOnUi(const RefreshingPage::Applier& apply) {
    // Rows change only on the UI thread, wherever the exchange ran.
    bool applied = false;
    host_.RunOnUi([&] { applied = apply(); });
    return applied;
}

bool ProcessCommands::RefreshProcessPage(bool onAsync) {
    return RunProcessCommand(
        kCmdRefreshProcessList, StringId::RefreshingPeriodicList, [&](RequestChannel& channel) {
            RefreshingPage& page = onAsync ? static_cast<RefreshingPage&>(pages_.Async())
                                           : static_cast<RefreshingPage&>(pages_.Periodic());
            bool done = ApplyOnUi(page.FetchRefresh(channel, site_.ClientId()));
            // A refresh that could not be applied closes the channel, so that a spoilt reply does
            // not leave the connection in use.
            if (!done) {
                channel.Close();
            }
            return done;
        });
}

// A failed operation skips the refresh; the refresh's own outcome is ignored, so true means only
// that the operation succeeded.
bool ProcessCommands::OperateThenRefresh(RequestChannel& channel, const WideString& path,
                                         int operation) {
    if (!PeriodicProcessPage::Operate(channel, path,
                                      static_cast<PeriodicProcessPage::Operation>(operation))) {
        return false;
    }
    ApplyOnUi(pages_.Periodic().FetchRefresh(channel, site_.ClientId()));
    return true;
}

bool ProcessCommands::StartProcess(const WideString& path) {
    return RunProcessCommand(
        kCmdStartProcess, StringId::StartingProcess, [&](RequestChannel& channel) {
            return OperateThenRefresh(channel, path, PeriodicProcessPage::kStart);
        });
}

bool ProcessCommands::StopProcess(const WideString& path) {
    bool stopped = false;
    // The lambda always returns true, so ran tells only whether the claim was granted, and stopped
    // keeps the operation's result. If the claim is granted but the stop fails, ran is true and
    // stopped false: the page is still refreshed and the call returns false.
    bool ran =
        RunProcessCommand(kCmdStopProcess, StringId::StoppingProcess, [&](RequestChannel& channel) {
            stopped = OperateThenRefresh(channel, path, PeriodicProcessPage::kStop);
            return true;
        });
    if (ran) {
        // This refresh takes a new claim after the first has ended; if it is refused, the result
        // does not change.
        RefreshProcessPage(false);
    }
    return ran && stopped;
}

// The stop itself fetches no rows, so the async page changes only through the refresh that follows
// under its own claim.
bool ProcessCommands::StopAsyncProcess(std::int32_t processId) {
    bool stopped = false;
    bool ran =
        RunProcessCommand(kCmdStopProcess, StringId::StoppingProcess, [&](RequestChannel& channel) {
            stopped = AsyncProcessPage::StopProcess(channel, processId);
            return true;
        });
    if (ran) {
        RefreshProcessPage(true);
    }
    return ran && stopped;
}

// The one flag picks the command id, the progress text and the operation together.
bool ProcessCommands::SetProcessEnabled(const WideString& path, bool enabled) {
    return RunProcessCommand(enabled ? kCmdEnableProcess : kCmdDisableProcess,
                             enabled ? StringId::EnablingProcess : StringId::DisablingProcess,
                             [&](RequestChannel& channel) {
                                 return OperateThenRefresh(channel, path,
                                                           enabled ? PeriodicProcessPage::kEnable
                                                                   : PeriodicProcessPage::kDisable);
                             });
}

bool ProcessCommands::OperateOnAll(CommandId command, unsigned progressId, int operation) {
    return RunProcessCommand(command, progressId, [&](RequestChannel& channel) {
        std::optional<bool> allDone = PeriodicProcessPage::OperateOnEvery(
            channel, site_.ClientId(), static_cast<PeriodicProcessPage::Operation>(operation));
        // An empty result returns false with no refresh. A false one still refreshes the page, but
        // the command then reports false.
        if (!allDone) {
            return false;
        }
        ApplyOnUi(pages_.Periodic().FetchRefresh(channel, site_.ClientId()));
        return *allDone;
    });
}

bool ProcessCommands::ConfirmStopAll() {
    BoxAnswer answer = host_.ShowMessageBox(LoadProductString(StringId::StopAllQuestion),
                                            LoadProductString(StringId::WarningCaption),
                                            BoxIcon::Warning, BoxButtons::YesNo, true);
    // Any answer other than No lets the stop go ahead.
    return answer != BoxAnswer::No;
}

bool ProcessCommands::StopAllProcesses() {
    return ConfirmStopAll() && StopAllConfirmed();
}

bool ProcessCommands::StopAllConfirmed() {
    return OperateOnAll(kCmdStopAllProcesses, StringId::StoppingAllProcesses,
                        PeriodicProcessPage::kStop);
}

bool ProcessCommands::SetAllProcessesEnabled(bool enabled) {
    return OperateOnAll(enabled ? kCmdEnableAllProcesses : kCmdDisableAllProcesses,
                        enabled ? StringId::EnablingAllProcesses : StringId::DisablingAllProcesses,
                        enabled ? PeriodicProcessPage::kEnable : PeriodicProcessPage::kDisable);
}

void ProcessCommands::ToggleAsyncFilter(int filter) {
    // The flag flips even when the guard then refuses the refresh.
    AsyncFilterSwitches(pages_.Async()).Toggle(filter);
    // The whole of "refresh process list", so a spoilt reply drops the connection here too.
    RefreshProcessPage(true);
}

bool ProcessCommands::DisconnectClient(std::uint32_t targetId) {
    // Refused before any claim, so no busy text is shown. The client id is cast to unsigned: an id
    // of -1 compares as 4294967295.
    if (targetId == static_cast<std::uint32_t>(site_.ClientId())) {
        return false;
    }
    bool done = false;
    {
        // Serialised with every other exchange on the main connection: while one runs, the
        // command is refused like a refresh rather than wait for it on the UI thread.
        ExchangeGate::Claim claim = site_.BeginExchange(ExchangeKind::Command, kCmdDisconnect,
                                                        ExchangeGate::ClaimKind::Plain);
        if (!claim) {
            return false;
        }
        auto connection = site_.MainConnection();
        // A closed connection leaves done false, so nothing is sent and no refresh follows.
        if (connection->IsConnected()) {
            BrokerConnectionChannel channel(*connection, site_.PipelineDepth());
            done = ClientListPage::Disconnect(channel, site_.ClientId(), targetId);
        }
    }
    // By now the claim's block has ended, so RefreshAll does not meet this command's claim still
    // held.
    if (done) {
        site_.RefreshAll();
    }
    return done;
}

}  // namespace farweave
