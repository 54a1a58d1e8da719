/*
 * Keeps the web configuration in force and reloads it when a file it depends on changes on disk.
 * Open reads the configuration once through Read and records a Stamp for the configuration file
 * and for every TLS file it names. Each call to Current runs under mutex_: it compares fresh
 * stamps with the stored ones and reads again only on a difference. A failed read, or a state that
 * turns TLS on or off, keeps the previous state and sets lastReloadOk_ to false. The two atomics
 * feed MetricsText and the getters without taking the mutex.
 */
#include "exporter/WebConfigSource.h"

#include <sys/stat.h>

#include <algorithm>

#include "exporter/MetricText.h"

namespace farweave {

namespace {

double UnixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Stamps match only when every field matches. So a replaced file (new inode), a rewrite of the
// same size (new mtime) and a permission change (new ctime) each count as a change.
bool WebConfigSource::Stamp::operator==(const Stamp& other) const {
    return path == other.path && exists == other.exists && inode == other.inode &&
           size == other.size && modified == other.modified && changed == other.changed;
}

// Returns one stamp per path, in the given order. A path that stat cannot read keeps exists false
// and zero fields, so the file showing up later reads as a change. Times are folded to
// nanoseconds: 12 s and 5 ns give 12000000005.
std::vector<WebConfigSource::Stamp> WebConfigSource::StampsOf(
    const std::vector<std::string>& files) {
    std::vector<Stamp> stamps;
    for (const std::string& file : files) {
        Stamp stamp;
        stamp.path = file;
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) {
            stamp.exists = true;
            stamp.inode = info.st_ino;
            stamp.size = info.st_size;
            stamp.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
            stamp.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
        }
        stamps.push_back(stamp);
    }
    return stamps;
}

// files is overwritten: it starts with the configuration path and gets the TLS files only after
// the YAML loaded. The TLS context is built before the config is moved into the state.
std::shared_ptr<WebConfigSource::State> WebConfigSource::Read(std::vector<std::string>& files,
                                                              std::string& error) const {
    files = {path_};
    std::optional<WebConfig> config = WebConfig::Load(path_, error);
    if (!config) {
        return nullptr;
    }
    auto state = std::make_shared<State>();
    if (config->tls) {
        for (const std::string& file : config->tls->Files()) {
            files.push_back(file);
        }
        state->tls = MakeTlsServerContext(*config->tls, error);
        if (!state->tls) {
            error = path_ + ": " + error;
            return nullptr;
        }
    }
    state->config = std::move(*config);
    return state;
}

std::unique_ptr<WebConfigSource> WebConfigSource::Open(const std::string& path, Log log,
                                                       std::string& error) {
    std::unique_ptr<WebConfigSource> source(new WebConfigSource(path, std::move(log)));
    std::vector<std::string> files;
    std::shared_ptr<State> state = source->Read(files, error);
    if (!state) {
        return nullptr;
    }
    source->tlsEnabled_ = state->tls != nullptr;
    source->stamps_ = StampsOf(files);
    source->current_ = std::move(state);
    source->lastSuccess_ = UnixNow();
    return source;
}

std::shared_ptr<const WebConfigSource::State> WebConfigSource::Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> watched;
    for (const Stamp& stamp : stamps_) {
        watched.push_back(stamp.path);
    }
    if (StampsOf(watched) == stamps_) {
        return current_;
    }
    // Stamped before reading: a file that changes while read is read again next time.
    std::vector<std::string> files;
    std::string error;
    std::vector<Stamp> before = StampsOf(watched);
    std::shared_ptr<State> state = Read(files, error);
    // A state whose TLS presence differs from the one at Open counts as a failure, so the old
    // state stays in force.
    if (state && (state->tls != nullptr) != tlsEnabled_) {
        error = path_ + ": tls_server_config cannot be added or removed while running; restart";
        state.reset();
    }
    // Watched from now on: the files the new text names, and on failure the old ones too, so
    // a fix to any of them and a renewal of the certificate in force are both seen.
    if (files == watched) {
        // For an unchanged file set, the stamps taken before the read are kept, so an edit made
        // during the read still differs from them next call.
        stamps_ = std::move(before);
    } else {
        // Example: the watched files were {config, cert} and a failed read named only {config}.
        // cert is added back, so a renewal of it still triggers a reload.
        if (!state) {
            for (const std::string& file : watched) {
                if (std::find(files.begin(), files.end(), file) == files.end()) {
                    files.push_back(file);
                }
            }
        }
        stamps_ = StampsOf(files);
    }
    if (!state) {
        lastReloadOk_ = false;
        if (log_) {
            log_("web configuration not reloaded, the last good one stays: " + error);
        }
        return current_;
    }
    current_ = std::move(state);
    lastReloadOk_ = true;
    lastSuccess_ = UnixNow();
    if (log_) {
        log_("web configuration reloaded from " + path_);
    }
    return current_;
}

// An empty user list turns the check off; otherwise a missing header is refused before the
// authenticator is asked.
bool WebConfigSource::Authorized(const State& state, const char* header) {
    if (state.config.users.empty()) {
        return true;
    }
    return header != nullptr && authenticator_.Check(header, state.config.users);
}

std::string WebConfigSource::MetricsText() const {
    MetricText text;
    text.Family("farweave_exporter_web_config_last_reload_successful", MetricText::Type::Gauge,
                "Whether the last change of the web configuration loaded; 0 while an older one "
                "stays in force.");
    text.Sample(std::uint64_t{lastReloadOk_.load() ? 1u : 0u});
    text.Family("farweave_exporter_web_config_last_reload_success_timestamp_seconds",
                MetricText::Type::Gauge, "When the web configuration in force was loaded.");
    text.Sample(lastSuccess_.load());
    return text.Take();
}

}  // namespace farweave
