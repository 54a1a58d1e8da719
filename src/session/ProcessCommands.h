#pragma once

#include <cstdint>
#include <functional>

#include "pages/RefreshingPage.h"
#include "session/CommandIds.h"
#include "session/Tab.h"
#include "values/WideString.h"

namespace farweave {

class ExchangeSite;
class PageSet;
class RequestChannel;
class ViewHost;

// The commands on the broker's processes and clients: each takes the main connection through
// the session's guard (refused, with its busy text, while another exchange holds it), says what
// it asks, and refreshes the page it changed.
class ProcessCommands {
  public:
    ProcessCommands(ExchangeSite& site, PageSet& pages, ViewHost& host)
        : site_(site), pages_(pages), host_(host) {}

    // The process list of that page (Periodic or Async).
    bool RefreshProcessList(Tab page);
    // The client with that id; never the monitor's own session.
    bool DisconnectClient(std::uint32_t targetId);
    // Periodic processes by full path.
    bool StartProcess(const WideString& path);
    bool StopProcess(const WideString& path);
    bool SetProcessEnabled(const WideString& path, bool enabled);
    // Asks for confirmation first.
    bool StopAllProcesses();
    // The two halves of StopAllProcesses: the question on the UI thread, then the work.
    bool ConfirmStopAll();
    bool StopAllConfirmed();
    bool SetAllProcessesEnabled(bool enabled);
    bool StopAsyncProcess(std::int32_t processId);
    // 0 waiting, 1 running, 2 error, 3 complete: the flag flips, then the page is refreshed.
    void ToggleAsyncFilter(int filter);

  private:
    bool RunProcessCommand(CommandId command, unsigned progressId,
                           const std::function<bool(RequestChannel&)>& operation);
    bool RefreshProcessPage(bool onAsync);
    bool ApplyOnUi(const RefreshingPage::Applier& apply);
    bool OperateThenRefresh(RequestChannel& channel, const WideString& path, int operation);
    bool OperateOnAll(CommandId command, unsigned progressId, int operation);

    ExchangeSite& site_;
    PageSet& pages_;
    ViewHost& host_;
};

}  // namespace farweave
