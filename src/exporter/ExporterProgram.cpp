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
    if (options.server) {
        return options.server;
    }
    std::unique_ptr<SettingsBackend> backend =
        options.settingsFile.empty() ? std::make_unique<FileSettingsBackend>()
                                     : std::make_unique<FileSettingsBackend>(options.settingsFile);
    MonitorSettings settings;
    WindowPosition position;
    SortState sorting;
    SettingsStore(*backend).Load(settings, position, sorting, WideString(), 0);
    const std::string host = settings.ServerAddress.ToUtf8Lenient();
    std::optional<TargetName> target = TargetName::Parse(host);
    if (!target) {
        error = "the stored server '" + host + "' is no host name; give --server";
        return std::nullopt;
    }
    if (settings.WinSockPort > 0 && settings.WinSockPort <= 65535) {
        target->port = settings.WinSockPort;
    }
    return target;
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
    if (patterns.empty()) {
        patterns.push_back(target->Text());
    }
    TargetPool pool(settings, TargetAllowList(std::move(patterns)),
                    static_cast<std::size_t>(options_.maxTargets));

    MetricsServer::Settings serverSettings;
    serverSettings.listenHost = options_.listenHost;
    serverSettings.listenPort = options_.listenPort;
    serverSettings.maxConnections = options_.maxConnections;
    serverSettings.requestTimeout = options_.requestTimeout;
    serverSettings.scrapeTimeout = options_.scrapeTimeout;
    MetricsServer server(pool, serverSettings);
    if (!server.Start(error)) {
        Error(error);
        return ExporterOptions::kStartFailed;
    }
    std::fprintf(out_, "farweave-exporter: serving http://%s/metrics for broker %s\n",
                 server.Address().c_str(), target->Text().c_str());
    std::fflush(out_);

    for (;;) {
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
