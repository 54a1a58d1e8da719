/*
 * Serves the exporter's HTTP endpoints on civetweb, either directly or behind a TLS front that
 * relays connections into a civetweb listener on loopback. Start resolves the listen host and
 * starts civetweb with bounded threads, queue, backlog, request head size and timeouts. It then
 * reads back the real port and, under TLS, starts the front on the public port. Each request
 * passes through HandleRequest, then Admit checks the relay source and basic auth, and Serve
 * routes by method and path; a scrape sends a pool snapshot followed by a tail of refresh and
 * exporter metrics. Refusals are counted per reason in errors_, either by Refuse or, for answers
 * civetweb writes itself, by HandleError. Stop wakes civetweb's listener with loopback connections
 * so that mg_stop returns promptly.
 */
#include "exporter/MetricsServer.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ProductTexts.h"
#include "exporter/MetricText.h"
#include "exporter/TargetPool.h"
#include "exporter/TargetSession.h"
#include "exporter/TlsFront.h"
#include "exporter/WebConfigSource.h"

namespace farweave {

namespace {

// Indexed by Reason, so the order must match the enum: kReasonCount names, with kOther's name
// last.
constexpr std::array<const char*, MetricsServer::kReasonCount> kReasonNames = {
    "bad_request",       "not_found",    "method_not_allowed",
    "payload_too_large", "bad_target",   "target_not_allowed",
    "stale_data",        "unauthorized", "other"};

// Floor for civetweb's listen_backlog; Start uses the larger of this and maxConnections.
constexpr int kMinListenBacklog = 128;
// A probe's target is a host name and a port: anything longer is no target.
constexpr std::size_t kMaxTargetText = 300;
// Prometheus gives its own scrape timeout; the answer must leave before it, as the field's
// exporters leave it half a second.
constexpr auto kScrapeTimeoutMargin = std::chrono::milliseconds(500);

// Content types of the landing page and of plain-text answers; scrapes use kContentType instead.
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// civetweb's listening thread looks at its stop flag only between waits of up to two seconds;
// a connection made once the flag is set wakes it at once.
constexpr auto kStopNudgeStep = std::chrono::milliseconds(20);
// At most 250 nudges 20 ms apart, so the nudging thread gives up after about five seconds even if
// mg_stop has not returned.
constexpr int kStopNudges = 250;

// Opens a TCP connection to the listener and drops it at once: the non-blocking connect only has
// to start, and its result is ignored. address is in network byte order, as Stop passes it; if the
// socket call fails, no nudge is made.
void Nudge(std::uint32_t address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    peer.sin_addr.s_addr = address;
    ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    ::close(fd);
}

// Errors our handler answers itself are counted where they are answered; those civetweb
// answers before the handler runs are counted by the error hook.
thread_local bool inHandler = false;
// The web configuration's extra headers, for every answer of the request being handled.
thread_local const std::vector<std::pair<std::string, std::string>>* extraHeaders = nullptr;

// A dotted IPv4 address for a listen host given by name or number.
bool ResolveListenHost(const std::string& host, std::string& dotted) {
    // Asks only for IPv4 passive addresses, and only the first result is used.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // A failed lookup or an empty result returns false and leaves dotted untouched.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool done = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    dotted = text;
    return done;
}

// The body goes out in parts as they are: a scrape never copies a snapshot's text.
void SendResponse(mg_connection* connection, int status, const char* contentType,
                  std::initializer_list<std::string_view> body, bool head,
                  const char* allow = nullptr) {
    // Content-Length is the sum of every part, even for HEAD, so a HEAD answer announces the
    // length its GET body would have; for example, parts of 4000 and 600 bytes give 4600.
    std::size_t size = 0;
    for (std::string_view part : body) {
        size += part.size();
    }
    mg_response_header_start(connection, status);
    mg_response_header_add(connection, "Content-Type", contentType, -1);
    const std::string length = std::to_string(size);
    mg_response_header_add(connection, "Content-Length", length.c_str(), -1);
    if (allow != nullptr) {
        mg_response_header_add(connection, "Allow", allow, -1);
    }
    // Set by Admit for the request in hand; it is null without a web configuration, and then only
    // the fixed headers go out.
    if (extraHeaders != nullptr) {
        for (const auto& [name, value] : *extraHeaders) {
            mg_response_header_add(connection, name.c_str(), value.c_str(), -1);
        }
    }
    mg_response_header_send(connection);
    for (std::string_view part : body) {
        // HEAD sends the headers only; empty parts are skipped so that no zero-length write is
        // made.
        if (head || part.empty()) {
            continue;
        }
        // A failed or zero-byte write stops the remaining parts from being written; the caller
        // still returns its status.
        if (mg_write(connection, part.data(), part.size()) <= 0) {
            return;
        }
    }
}

}  // namespace

// Any index past the last reason, kReasonCount included, gets kOther's name, so the lookup never
// reads past the array.
const char* MetricsServer::ReasonName(std::size_t reason) {
    return kReasonNames[reason < kReasonCount ? reason : kOther];
}

// The pool is held by reference, so it must outlive the server; the settings are kept as a const
// member.
MetricsServer::MetricsServer(TargetPool& pool, Settings settings)
    : pool_(pool), settings_(std::move(settings)) {}

// Stop checks each part before tearing it down, so it also undoes a Start that failed halfway.
MetricsServer::~MetricsServer() {
    Stop();
}

bool MetricsServer::Start(std::string& error) {
    std::string dotted;
    // Only IPv4 is served: a host that resolves to no IPv4 address fails Start before civetweb is
    // touched.
    if (!ResolveListenHost(settings_.listenHost, dotted)) {
        error = "cannot resolve the listen address " + settings_.listenHost + " to IPv4";
        return false;
    }
    const bool tls = settings_.web != nullptr && settings_.web->TlsEnabled();
    // Behind TLS the HTTP server takes only the front's relayed connections, on loopback.
    const std::string ports =
        tls ? std::string("127.0.0.1:0") : dotted + ":" + std::to_string(settings_.listenPort);
    // num_threads gives one worker per connection, and the same number sizes civetweb's accept
    // queue below.
    const std::string threads = std::to_string(settings_.maxConnections);
    // A connection the kernel's backlog cannot hold waits for a SYN retry (one second, then
    // three): a deeper backlog costs the kernel little and keeps a burst of scrapes in time.
    const std::string backlog =
        std::to_string(std::max(kMinListenBacklog, settings_.maxConnections));
    // requestTimeout bounds both the time a request takes to arrive and the time a keep-alive
    // connection may sit idle.
    const std::string requestTimeout = std::to_string(settings_.requestTimeout.count());
    // max_request_size caps the request head at kMaxRequestHead bytes.
    const std::string head = std::to_string(kMaxRequestHead);
    const char* options[] = {"listening_ports", ports.c_str(), "num_threads", threads.c_str(),
                             // Accepted connections beyond the threads wait here, then in the
                             // kernel's backlog: neither grows without bound.
                             "connection_queue", threads.c_str(), "listen_backlog", backlog.c_str(),
                             "request_timeout_ms", requestTimeout.c_str(), "keep_alive_timeout_ms",
                             requestTimeout.c_str(), "enable_keep_alive", "yes", "max_request_size",
                             head.c_str(), nullptr};
    // HandleError counts the errors civetweb answers itself; it finds this server through the
    // user_data set below.
    mg_callbacks callbacks{};
    callbacks.http_error = &MetricsServer::HandleError;
    // civetweb's own log lines would only repeat the answers the clients get.
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    mg_init_data init{};
    init.callbacks = &callbacks;
    init.user_data = this;
    init.configuration_options = options;
    char text[256] = {};
    unsigned code = 0;
    mg_error_data failure{};
    failure.code = &code;
    failure.text = text;
    failure.text_buffer_size = sizeof text;
    // The library is marked started before mg_start2 runs, so Stop still calls mg_exit_library
    // when the start fails.
    mg_init_library(0);
    libraryStarted_ = true;
    context_ = mg_start2(&init, &failure);
    if (context_ == nullptr) {
        error = "cannot listen on " + ports + ": " + (text[0] != '\0' ? text : "unknown error");
        return false;
    }
    // Every path goes to HandleRequest; routing is done in Serve, not by civetweb.
    mg_set_request_handler(context_, "/", &MetricsServer::HandleRequest, this);
    mg_server_port listening[1] = {};
    // With port 0, or the loopback :0 used under TLS, the kernel picks the port, so the real one
    // is read back from civetweb.
    if (mg_get_server_ports(context_, 1, listening) < 1) {
        error = "cannot tell the port listened on";
        return false;
    }
    port_ = listening[0].port;
    // httpPort_ keeps civetweb's own port for Stop's nudges; under TLS, port_ is then replaced by
    // the front's public port.
    httpPort_ = port_;
    if (tls) {
        TlsFront::Settings front;
        front.listenAddress = dotted;
        front.listenPort = settings_.listenPort;
        front.upstreamPort = port_;
        front.maxConnections = settings_.maxConnections;
        // The front gives a TLS handshake the same time that civetweb gives a request.
        front.handshakeTimeout = settings_.requestTimeout;
        front_ = std::make_unique<TlsFront>(*settings_.web, front);
        // On failure civetweb keeps running until Stop, which the destructor calls.
        if (!front_->Start(error)) {
            return false;
        }
        port_ = front_->Port();
    }
    // address_ holds the resolved dotted host rather than the name given, together with the public
    // port.
    address_ = dotted + ":" + std::to_string(port_);
    return true;
}

void MetricsServer::Stop() {
    if (front_) {
        front_->Stop();
    }
    if (context_ != nullptr) {
        // civetweb's own listener: on loopback behind the TLS front, else where we serve.
        in_addr listening{};
        const std::string host = address_.substr(0, address_.rfind(':'));
        if (front_ || ::inet_pton(AF_INET, host.c_str(), &listening) != 1 ||
            listening.s_addr == htonl(INADDR_ANY)) {
            listening.s_addr = htonl(INADDR_LOOPBACK);
        }
        // The nudger reads stopped and listening by reference; both outlive it because it is
        // joined before this block ends.
        std::atomic<bool> stopped{false};
        std::thread nudger;
        // httpPort_ is zero when Start never read a port, and then there is no listener to wake.
        if (httpPort_ > 0) {
            nudger = std::thread([&] {
                for (int i = 0; i < kStopNudges && !stopped; ++i) {
                    Nudge(listening.s_addr, httpPort_);
                    std::this_thread::sleep_for(kStopNudgeStep);
                }
            });
        }
        // mg_stop waits for civetweb's threads to end; meanwhile the nudges keep its listener from
        // sleeping through a full wait.
        mg_stop(context_);
        stopped = true;
        if (nudger.joinable()) {
            nudger.join();
        }
        context_ = nullptr;
    }
    // Pairs with the mg_init_library call in Start and runs once per start.
    if (libraryStarted_) {
        mg_exit_library();
        libraryStarted_ = false;
    }
}

// Runs on a civetweb worker thread; inHandler tells HandleError that an error answered from here
// was already counted by the handler.
int MetricsServer::HandleRequest(mg_connection* connection, void* server) {
    inHandler = true;
    const int status = static_cast<MetricsServer*>(server)->Admit(connection);
    inHandler = false;
    // extraHeaders pointed into the state that Admit held; clearing it stops a later answer on
    // this thread from reading it after that state is released.
    extraHeaders = nullptr;
    return status;
}

// Without a web configuration, every request goes straight to Serve with no relay check, no auth
// and no extra headers.
int MetricsServer::Admit(mg_connection* connection) {
    if (settings_.web == nullptr) {
        return Serve(connection);
    }
    // The state is held for the whole request, so the headers that extraHeaders points to stay
    // alive until Admit returns.
    const std::shared_ptr<const WebConfigSource::State> state = settings_.web->Current();
    extraHeaders = &state->config.headers;
    const mg_request_info* request = mg_get_request_info(connection);
    // Under TLS, civetweb listens on loopback and serves only the connections the front relays;
    // any other connection to that port gets 403.
    if (front_ && !front_->Relays(request->remote_addr, request->remote_port)) {
        return Refuse(connection, 403, kOther, "this exporter serves HTTPS on its own port");
    }
    // A missing Authorization header reaches Authorized as null.
    if (!settings_.web->Authorized(*state, mg_get_header(connection, "Authorization"))) {
        Count(kUnauthorized);
        // Written by hand rather than through SendResponse, which has no slot for
        // WWW-Authenticate; the extra headers are added here the same way.
        mg_response_header_start(connection, 401);
        mg_response_header_add(connection, "Content-Type", kTextType, -1);
        mg_response_header_add(connection, "WWW-Authenticate",
                               "Basic realm=\"farweave-exporter\", charset=\"UTF-8\"", -1);
        static constexpr char kText[] = "unauthorized: give the user and password\n";
        // sizeof counts the terminating NUL, hence minus one.
        const std::string length = std::to_string(sizeof kText - 1);
        mg_response_header_add(connection, "Content-Length", length.c_str(), -1);
        for (const auto& [name, value] : state->config.headers) {
            mg_response_header_add(connection, name.c_str(), value.c_str(), -1);
        }
        mg_response_header_send(connection);
        if (std::string_view(request->request_method) != "HEAD") {
            mg_write(connection, kText, sizeof kText - 1);
        }
        return 401;
    }
    return Serve(connection);
}

// Runs when civetweb answers an error. Inside the handler the error was already counted, so it
// returns without counting again.
int MetricsServer::HandleError(mg_connection* connection, int status, const char* /*message*/) {
    if (inHandler) {
        return 1;
    }
    // The server comes from the context's user_data, which Start sets to this.
    auto* server = static_cast<MetricsServer*>(mg_get_user_data(mg_get_context(connection)));
    if (server != nullptr) {
        switch (status) {
            // Malformed heads, heads too slow to arrive (408), overlong URIs and oversized header
            // fields all count as bad requests.
            case 400:
            case 408:
            case 414:
            case 431:
                server->Count(kBadRequest);
                break;
            case 404:
                server->Count(kNotFound);
                break;
            case 405:
                server->Count(kMethodNotAllowed);
                break;
            case 413:
                server->Count(kPayloadTooLarge);
                break;
            default:
                server->Count(kOther);
                break;
        }
    }
    // civetweb writes its own answer.
    return 1;
}

// Counts the reason, then answers with the text plus a newline as plain text; allow adds an Allow
// header, as for 405.
int MetricsServer::Refuse(mg_connection* connection, int status, Reason reason,
                          const std::string& text, const char* allow) {
    Count(reason);
    SendResponse(connection, status, kTextType, {text, "\n"}, false, allow);
    return status;
}

int MetricsServer::Serve(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    const std::string_view method = request->request_method;
    // A null local_uri becomes empty, which matches no route and gets 404.
    const std::string_view path = request->local_uri != nullptr ? request->local_uri : "";
    const bool head = method == "HEAD";
    // HEAD is served like GET, and SendResponse leaves out the body.
    if (method != "GET" && !head) {
        return Refuse(connection, 405, kMethodNotAllowed,
                      "method " + std::string(method) + " not allowed: use GET", "GET, HEAD");
    }
    // A scrape sends nothing but its head; a body is never read, and the connection that
    // carried it is not kept.
    if (request->content_length > 0 || mg_get_header(connection, "Transfer-Encoding") != nullptr) {
        // Any body length above zero, or any Transfer-Encoding header, is refused before routing.
        return Refuse(connection, 413, kPayloadTooLarge, "a scrape has no request body");
    }
    // Both scrape paths share ServeScrape; only /probe takes a target from the query.
    if (path == "/metrics") {
        return ServeScrape(connection, false, head);
    }
    if (path == "/probe") {
        return ServeScrape(connection, true, head);
    }
    if (path == "/") {
        // The targets callback is optional; when it is unset, the page lists no brokers.
        const std::string page = LandingPage::Render(
            GetProductVersion().ToNarrow(),
            settings_.targets ? settings_.targets() : std::vector<LandingPage::Target>{});
        SendResponse(connection, 200, kHtmlType, {page}, head);
        return 200;
    }
    // Answered while the server serves: a service manager asks these of a running exporter.
    if (path == "/-/healthy") {
        SendResponse(connection, 200, kTextType, {"farweave-exporter is healthy.\n"}, head);
        return 200;
    }
    if (path == "/-/ready") {
        SendResponse(connection, 200, kTextType, {"farweave-exporter is ready.\n"}, head);
        return 200;
    }
    return Refuse(connection, 404, kNotFound, "not found: try /metrics or /probe?target=HOST:PORT");
}

// The wait is the configured scrapeTimeout, shortened to Prometheus's own timeout minus 500 ms
// when that header holds a usable number. Example: a scrapeTimeout of 10 s and a header of 10 give
// 9.5 s; a header of 0.3 gives -0.2 s, which is clamped to zero, so the deadline is now.
std::chrono::steady_clock::time_point MetricsServer::ScrapeDeadline(
    mg_connection* connection) const {
    auto wait =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(settings_.scrapeTimeout);
    if (const char* given = mg_get_header(connection, "X-Prometheus-Scrape-Timeout-Seconds")) {
        char* end = nullptr;
        const double seconds = std::strtod(given, &end);
        // Values that don't parse, are not positive, or reach a day are ignored, and the
        // configured wait stays.
        if (end != given && seconds > 0.0 && seconds < 86400.0) {
            auto theirs = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds) - kScrapeTimeoutMargin);
            wait = std::max(std::chrono::steady_clock::duration::zero(), std::min(wait, theirs));
        }
    }
    return std::chrono::steady_clock::now() + wait;
}

// Picks the session, waits up to the deadline for a snapshot, and sends the snapshot text followed
// by a tail built for this request; stale data is still served and only counted.
int MetricsServer::ServeScrape(mg_connection* connection, bool probe, bool head) {
    std::shared_ptr<TargetSession> session;
    if (probe) {
        const mg_request_info* request = mg_get_request_info(connection);
        const char* query = request->query_string != nullptr ? request->query_string : "";
        // One byte beyond kMaxTargetText holds the terminating NUL that mg_get_var writes.
        char target[kMaxTargetText + 1] = {};
        const int length = mg_get_var(query, std::strlen(query), "target", target, sizeof target);
        // mg_get_var gives -1 when the query has no target variable.
        if (length == -1) {
            return Refuse(connection, 400, kBadTarget, "missing target: /probe?target=HOST:PORT");
        }
        // Starts as BadTarget, so a negative length other than -1, such as a value too long for
        // the buffer, is refused with 400 without asking the pool.
        TargetPool::Refusal refusal = TargetPool::Refusal::BadTarget;
        if (length >= 0) {
            session =
                pool_.Find(std::string_view(target, static_cast<std::size_t>(length)), refusal);
        }
        if (refusal == TargetPool::Refusal::BadTarget) {
            return Refuse(connection, 400, kBadTarget, "bad target: expected HOST or HOST:PORT");
        }
        if (refusal == TargetPool::Refusal::NotAllowed) {
            return Refuse(connection, 403, kTargetNotAllowed,
                          "target not allowed: no --allow-target pattern matches it");
        }
        // A pool that neither refused nor gave a session is answered with 503.
        if (!session) {
            return Refuse(connection, 503, kOther, "the exporter is stopping");
        }
    } else {
        session = pool_.Default();
    }

    bool fresh = false;
    std::shared_ptr<const TargetSnapshot> snapshot =
        session->FreshSnapshot(ScrapeDeadline(connection), fresh);
    if (!fresh) {
        Count(kStaleData);
    }
    // The tail is built for each request and sent after the snapshot, whose text is never copied.
    MetricText tail;
    TargetMetrics::WriteDebugCounts(tail, session->DebugCounts());
    tail.Family("farweave_refresh_interval_seconds", MetricText::Type::Gauge,
                "Time between refreshes of the broker; a refresh longer than this never catches "
                "up.");
    tail.Sample(std::chrono::duration<double>(settings_.refreshInterval).count());
    // The exporter's own metrics go only on /metrics, so probing several targets does not repeat
    // them.
    if (!probe) {
        tail.Append(ExporterText());
    }
    SendResponse(connection, 200, kContentType, {snapshot->text, tail.Text()}, head);
    return 200;
}

// Build info, the live session count, one scrape error sample for each of the nine reasons, TLS
// handshake errors when a front runs, and then the web configuration's own metrics text.
std::string MetricsServer::ExporterText() const {
    MetricText text;
    text.Family("farweave_exporter_build_info", MetricText::Type::Gauge,
                "The exporter's version, as a label; always 1.");
    const std::string version = GetProductVersion().ToNarrow();
    text.Sample({{"version", version}}, std::uint64_t{1});
    text.Family("farweave_exporter_targets", MetricText::Type::Gauge,
                "Broker targets with a live session, the default one among them.");
    text.Sample(std::uint64_t{pool_.Count()});
    text.Family("farweave_exporter_scrape_errors_total", MetricText::Type::Counter,
                "Requests the exporter answered without metrics, or with data older than it "
                "asked for, by reason.");
    // Each reason gets a sample even at zero, so the series exists from the first scrape.
    for (std::size_t reason = 0; reason < kReasonCount; ++reason) {
        text.Sample({{"reason", ReasonName(reason)}}, errors_[reason].load());
    }
    if (front_) {
        text.Family("farweave_exporter_tls_handshake_errors_total", MetricText::Type::Counter,
                    "TLS connections closed before their handshake ended: no client "
                    "certificate or an untrusted one, too slow, or no TLS at all.");
        // Plain-HTTP requests to the TLS port are counted together with the handshake errors.
        text.Sample(front_->HandshakeErrors() + front_->PlainRequests());
    }
    std::string out = text.Take();
    if (settings_.web != nullptr) {
        out += settings_.web->MetricsText();
    }
    return out;
}

}  // namespace farweave
