/*
 * Starts and runs one exporter. Run names the default broker, builds the pool of broker sessions
 * with its allow-list and size limit, opens the optional web configuration, starts the metrics
 * server and then blocks on the stop descriptor. The server uses the pool directly, and also
 * through LandingTargets on each view of the landing page. Every start failure prints one line to
 * err and returns kStartFailed.
 */
#include "exporter/ExporterProgram.h"

#include <poll.h>

#include <cerrno>
#include <memory>

#include "app/FileSettingsBackend.h"
#include "app/MonitorSettings.h"
#include "app/SettingsStore.h"
#include "exporter/MetricsServer.h"
#include "exporter/TargetAllowList.h"
#include "exporter/TargetPool.h"
#include "exporter/WebConfigSource.h"

namespace farweave {

ExporterProgram::ExporterProgram(const ExporterOptions& options, int stopFd, std::FILE* out,
                                 std::FILE* err)
    : options_(options), stopFd_(stopFd), out_(out), err_(err) {}

void ExporterProgram::Error(const std::string& text) {
    std::fprintf(err_, "farweave-exporter: %s\n", text.c_str());
    std::fflush(err_);
}

std::optional<TargetName> ExporterProgram::DefaultTarget(const ExporterOptions& options,
                                                         std::string& error) {
    // An explicit --server wins, and the stored settings are not read at all.
    if (options.server) {
        return options.server;
    }
    std::unique_ptr<SettingsBackend> backend =
        options.settingsFile.empty() ? std::make_unique<FileSettingsBackend>()
                                     : std::make_unique<FileSettingsBackend>(options.settingsFile);
    MonitorSettings settings;
    StoredWindowState window;
    SettingsStore(*backend).Load(settings, window, WideString(), 0);
    const std::string host = settings.ServerAddress.ToUtf8Lenient();
    std::optional<TargetName> target = TargetName::Parse(host);
    if (!target) {
        error = "the stored server '" + host + "' is no host name; give --server";
        return std::nullopt;
    }
    // Only a stored port in 1-65535 replaces the port TargetName::Parse gave; 0 or a negative
    // value keeps it.
    if (settings.WinSockPort > 0 && settings.WinSockPort <= 65535) {
        target->port = settings.WinSockPort;
    }
    return target;
}

std::vector<LandingPage::Target> ExporterProgram::LandingTargets(const TargetPool& pool) {
    const std::shared_ptr<TargetSession> fallback = pool.Default();
    // Both clocks are read once, so every row is measured from the same instant.
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto systemNow = std::chrono::system_clock::now();
    std::vector<LandingPage::Target> targets;
    for (const std::shared_ptr<TargetSession>& session : pool.Sessions()) {
        const std::shared_ptr<const TargetSnapshot> snapshot = session->Snapshot();
        LandingPage::Target target;
        target.name = session->Name();
        target.state = std::string(TargetSnapshot::StateName(snapshot->state));
        // Comparing shared pointers marks the session the pool hands out as its default.
        target.isDefault = session == fallback;
        // A sequence of 0 means no refresh has ended yet, and the page shows none. Otherwise the
        // snapshot's steady-clock age is carried onto the wall clock: a snapshot taken 4 s ago
        // gives system now minus 4 s.
        if (snapshot->sequence > 0) {
            target.lastRefresh =
                systemNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                steadyNow - snapshot->takenAt);
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

int ExporterProgram::Run() {
    std::string error;
    const std::optional<TargetName> target = DefaultTarget(options_, error);
    if (!target) {
        Error(error);
        return ExporterOptions::kStartFailed;
    }
    TargetSession::Settings settings;
    settings.target = *target;
    settings.refreshInterval = options_.refreshInterval;
    settings.perClient = options_.perClient;
    std::vector<std::string> patterns = options_.allowTargets;
    // With no --allow-target, the default broker's own HOST:PORT becomes the only pattern, so
    // /probe reaches just that broker.
    if (patterns.empty()) {
        patterns.push_back(target->Text());
    }
    TargetPool pool(settings, TargetAllowList(std::move(patterns)),
                    static_cast<std::size_t>(options_.maxTargets));

    std::unique_ptr<WebConfigSource> web;
    if (!options_.webConfigFile.empty()) {
        // Lines the web configuration source reports go to err through the same Error used for
        // start failures.
        web = WebConfigSource::Open(
            options_.webConfigFile, [this](const std::string& line) { Error(line); }, error);
        if (!web) {
            Error("bad web configuration: " + error);
            return ExporterOptions::kStartFailed;
        }
    }

    MetricsServer::Settings serverSettings;
    serverSettings.web = web.get();
    // The lambda holds pool by reference; server is declared after pool, so it is destroyed first
    // and never calls into a destroyed pool.
    serverSettings.targets = [&pool] { return LandingTargets(pool); };
    serverSettings.listenHost = options_.listenHost;
    serverSettings.listenPort = options_.listenPort;
    serverSettings.maxConnections = options_.maxConnections;
    serverSettings.requestTimeout = options_.requestTimeout;
    serverSettings.scrapeTimeout = options_.scrapeTimeout;
    serverSettings.refreshInterval = options_.refreshInterval;
    MetricsServer server(pool, serverSettings);
    if (!server.Start(error)) {
        Error(error);
        return ExporterOptions::kStartFailed;
    }
    std::fprintf(out_, "farweave-exporter: serving %s://%s/metrics for broker %s\n",
                 server.Scheme(), server.Address().c_str(), target->Text().c_str());
    std::fflush(out_);

    for (;;) {
        // With no stop descriptor, poll gets zero entries and waits forever, so only an error
        // other than EINTR ends the loop. A signal that interrupts poll just retries. Readable
        // data, hangup or an error on the descriptor all count as ready.
        pollfd stop{stopFd_, POLLIN, 0};
        const int ready = ::poll(&stop, stopFd_ >= 0 ? 1 : 0, -1);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            break;
        }
    }
    // Sessions first: a scrape waiting for a refresh then answers at once, and the server's
    // stop does not wait out its scrape timeout.
    pool.StopAll();
    server.Stop();
    return kStopped;
}

}  // namespace farweave
