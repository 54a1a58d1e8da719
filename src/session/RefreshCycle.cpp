#include "session/RefreshCycle.h"

#include <iterator>
#include <memory>
#include <vector>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "pages/AsyncProcessPage.h"
#include "pages/BrokerConnectionChannel.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/RefreshQuery.h"
#include "session/ConnectionSupervisor.h"
#include "session/ExchangeSite.h"
#include "session/PageSet.h"
#include "session/SessionEventPublisher.h"
#include "session/ViewHost.h"
#include "transport/BrokerConnection.h"
#include "values/TextFormat.h"

namespace farweave {

// The three pages are asked in turn on the claim's thread, then their rows applied on the UI
// thread; a broker gone midway keeps the rows it sent last.
void RefreshCycle::Run(bool connectTried) {
    const auto started = std::chrono::steady_clock::now();
    const auto startedWall = std::chrono::system_clock::now();
    site_.ShowStatus(StringId::RefreshingClientList);
    auto connection = site_.MainConnection();
    BrokerConnectionChannel channel(*connection, site_.PipelineDepth());
    site_.ReportProgressOf(channel);
    const bool connectedAtStart = channel.IsConnected();
    std::int32_t clientId = site_.ClientId();
    RefreshingPage* const pages[] = {&pages_.Clients(), &pages_.Periodic(), &pages_.Async()};
    std::vector<RefreshingPage::Applier> fetched;
    std::size_t firstBroken = std::size(pages);
    bool clientsAnswered = false;
    if (channel.PipelineDepth() > 1 && !site_.Closing()) {
        // The pages' queries share the wire: every list goes out in the first round trip.
        std::vector<std::unique_ptr<RefreshingPage::Refresh>> refreshes;
        std::vector<RefreshQuery*> queries;
        for (RefreshingPage* page : pages) {
            refreshes.push_back(page->BeginRefresh(clientId, true));
            queries.push_back(&refreshes.back()->Query());
        }
        const std::size_t firstFailed = connectedAtStart ? channel.RunQueries(queries) : 0;
        for (const auto& refresh : refreshes) {
            fetched.push_back(refresh->Finish(channel, connectedAtStart));
        }
        const bool intact = connection->IsConnected() && !connection->IsBroken();
        clientsAnswered = intact || firstFailed > 0;
        if (connectedAtStart && !intact) {
            firstBroken = firstFailed;
        }
    } else {
        for (RefreshingPage* page : pages) {
            // Once closing, the client list still completes its title; nothing more is asked.
            if (page != pages[0] && site_.Closing()) {
                break;
            }
            // Requests travel on this thread; rows change only on the UI thread.
            fetched.push_back(page->FetchRefresh(channel, clientId));
            const bool intact = connection->IsConnected() && !connection->IsBroken();
            if (page == pages[0]) {
                clientsAnswered = intact;
            }
            if (connectedAtStart && !intact && firstBroken == std::size(pages)) {
                firstBroken = fetched.size() - 1;
            }
        }
    }
    // The wire failed (not one reply of the wrong kind): find out now whether the broker is
    // there, rather than show a healthy-looking page until the next cycle. One try a cycle: a
    // host slow to fail costs one time limit, not two.
    if (!site_.Closing() && (!connection->IsConnected() || connection->IsBroken())) {
        if (connectTried) {
            supervisor_.MarkLost();
        } else {
            supervisor_.Connect(true);
        }
    }
    // A broker that went away leaves the rows it sent last, to be read while it is gone; one
    // that is there again gets the page's failure as usual.
    const bool brokerGone = !connection->IsConnected();
    for (std::size_t index = 0; index < fetched.size(); ++index) {
        if (brokerGone && index >= firstBroken) {
            break;
        }
        host_.RunOnUi([&] { fetched[index](); });
    }
    // A count is a broker's answer: a list we could not ask for is no "0 client(s)". A list that
    // was emptied by its failure while the broker is there says 0, never the old count.
    if (!fetched.empty() && !brokerGone && !connection->IsBroken() &&
        (clientsAnswered || firstBroken == 0)) {
        host_.SetTitle(FormatText(
            LoadProductString(StringId::MonitoringTitle), LoadProductString(StringId::MonitorTitle),
            pages_.Clients().AppliedCount(), supervisor_.ServerName(), supervisor_.Port()));
    }
    supervisor_.NoteOutcome(connection->IsConnected(), channel.Failures() == 0, startedWall);
    RefreshReport report;
    report.duration = std::chrono::steady_clock::now() - started;
    report.requests = channel.RequestsSent();
    report.answered = connectedAtStart && channel.Failures() == 0 && connection->IsConnected() &&
                      !connection->IsBroken();
    report.mostOutstanding = channel.MostOutstanding();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = report;
    }
    ++cycles_;
    events_.Publish(RefreshCompleted{report});
}

RefreshReport RefreshCycle::Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

}  // namespace farweave
