// The exporter behind its web configuration: TLS with certificates made here by the openssl
// program, client certificates, basic auth, and the file read again as it changes.
#include <gtest/gtest.h>

#include <mutex>

#include "TlsTestSupport.h"
#include "broker/BrokerSimulator.h"
#include "exporter/WebConfigSource.h"

namespace farweave::test {

namespace {

// Each test first makes the certificate set with the openssl program and starts a broker
// simulator. It then hashes one password with bcrypt and points the client at ca.crt;
// StartExporter writes web.yml and builds the exporter around it.
class ExporterTlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(certs_.MakeAll()) << "openssl could not make the test certificates";
        BrokerOptions options;
        options.port = 0;
        options.manualClock = true;
        options.world.debugRate = 0;
        broker_ = std::make_unique<BrokerSimulator>(options);
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        // The hash goes into basic_auth_users, and the last test checks the log for it to show it
        // is never written.
        hash_ = BcryptHash("s3cret pass");
        client_.caFile = certs_.Path("ca.crt");
    }

    // File names are relative and resolve against the directory of web.yml, as the expected log
    // line for gone.key below shows.
    std::string ServerTls(const std::string& extra = {}) const {
        return "tls_server_config:\n"
               "  cert_file: server.crt\n"
               "  key_file: server.key\n" +
               extra;
    }
    std::string Users() const { return "basic_auth_users:\n  prometheus: " + hash_ + "\n"; }

    void WriteConfig(const std::string& text) {
        // Written aside and renamed, as configuration tools do.
        const std::string aside = certs_.Path("web.yml.new");
        std::ofstream(aside) << text;
        // rename replaces web.yml in one step, so a reader of the file sees either the old text or
        // the new one, never a half-written file.
        std::rename(aside.c_str(), certs_.Path("web.yml").c_str());
    }

    bool StartExporter(const std::string& config, std::chrono::milliseconds requestTimeout = 10s) {
        WriteConfig(config);
        std::string error;
        // The callback appends under logMutex_ because Log() reads log_ from the test thread.
        web_ = WebConfigSource::Open(
            certs_.Path("web.yml"),
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(logMutex_);
                log_ += line + "\n";
            },
            error);
        if (!web_) {
            ADD_FAILURE() << error;
            return false;
        }
        MetricsServer::Settings http;
        // The server reads its TLS and auth rules through web_. web_ is declared before exporter_,
        // so it is destroyed after the exporter that uses it.
        http.web = web_.get();
        http.requestTimeout = requestTimeout;
        // An empty allow list leaves only the broker's own target open to probes.
        return exporter_.Start(InProcessExporter::Target(broker_->Port()), {}, http);
    }

    std::string Log() {
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }

    std::string Credentials() const { return BasicHeader("prometheus", "s3cret pass"); }

    TestCertificates certs_;
    std::unique_ptr<BrokerSimulator> broker_;
    std::string hash_;
    TlsClientOptions client_;
    std::unique_ptr<WebConfigSource> web_;
    InProcessExporter exporter_;
    std::mutex logMutex_;
    std::string log_;
};

TEST_F(ExporterTlsTest, EveryPathAsksForCredentialsOverTls) {
    ASSERT_TRUE(StartExporter(ServerTls() + Users() +
                              "http_server_config:\n  headers:\n    X-Frame-Options: deny\n"));
    const int port = exporter_.Port();
    const std::string probe = "/probe?target=127.0.0.1:" + std::to_string(broker_->Port());

    // serverName is taken from the certificate the exporter presented, which the last tests use to
    // tell a renewed certificate apart.
    const TlsReply good = TlsGet(port, "/metrics", client_, Credentials());
    ASSERT_TRUE(good.handshake);
    EXPECT_EQ(good.serverName, "127.0.0.1");
    EXPECT_EQ(good.http.status, 200) << good.http.head;
    EXPECT_TRUE(SampleValue(good.http.body, "farweave_up").has_value());
    EXPECT_NE(good.http.head.find("X-Frame-Options: deny"), std::string::npos);
    EXPECT_EQ(TlsGet(port, probe, client_, Credentials()).http.status, 200);

    // Six refused ways of asking, each tried on six paths: 36 attempts, which is the unauthorized
    // count checked below.
    const struct {
        const char* what;
        std::string headers;
    } refused[] = {
        {"no credentials", ""},
        {"a wrong password", BasicHeader("prometheus", "s3cret pas")},
        {"an unknown user", BasicHeader("grafana", "s3cret pass")},
        {"an empty password", BasicHeader("prometheus", "")},
        {"not Basic", "Authorization: Bearer s3cret\r\n"},
        {"bad base64", "Authorization: Basic %%%%\r\n"},
    };
    for (const auto& attempt : refused) {
        for (const std::string& path :
             {std::string("/metrics"), probe, std::string("/"), std::string("/-/healthy"),
              std::string("/-/ready"), std::string("/nothing")}) {
            const TlsReply reply = TlsGet(port, path, client_, attempt.headers);
            EXPECT_EQ(reply.http.status, 401) << attempt.what << " " << path;
            // Every refusal carries the realm and the configured extra header, and its body holds
            // no metric text.
            EXPECT_NE(reply.http.head.find("WWW-Authenticate: Basic realm=\"farweave-exporter\""),
                      std::string::npos)
                << reply.http.head;
            EXPECT_NE(reply.http.head.find("X-Frame-Options: deny"), std::string::npos);
            EXPECT_EQ(reply.http.body.find("farweave"), std::string::npos) << reply.http.body;
        }
    }
    // Counted, and never logged.
    const std::string metrics = TlsGet(port, "/metrics", client_, Credentials()).http.body;
    EXPECT_EQ(
        SampleValue(metrics, "farweave_exporter_scrape_errors_total{reason=\"unauthorized\"}"),
        36.0);
    // Refusals are counted in the metric but add nothing to the log.
    EXPECT_EQ(Log(), "");
}

TEST_F(ExporterTlsTest, PlainHttpSlowAndOldHandshakesAreRefusedCleanly) {
    ASSERT_TRUE(StartExporter(ServerTls() + Users(), 1s));
    const int port = exporter_.Port();

    // Plain HTTP to the TLS port: a plain 400 and the connection closed, no metrics.
    const HttpReply plain = HttpGet(port, "/metrics", Credentials());
    EXPECT_EQ(plain.status, 400);
    EXPECT_NE(plain.body.find("HTTPS"), std::string::npos);
    EXPECT_EQ(plain.body.find("farweave_"), std::string::npos);
    EXPECT_TRUE(plain.closed);

    // A client that connects and says nothing is let go after the request timeout.
    const HttpReply silent = RawExchange(port, "", 10s);
    EXPECT_TRUE(silent.closed);
    EXPECT_FALSE(silent.answered);
    // The 8 s bound leaves room above the 1 s request timeout while staying under the 10 s read
    // limit.
    EXPECT_LT(silent.elapsed, 8s);

    // A client that trusts another CA ends its own handshake; TLS 1.1 is not served.
    TlsClientOptions untrusting = client_;
    untrusting.caFile = certs_.Path("rogue-ca.crt");
    EXPECT_FALSE(TlsGet(port, "/metrics", untrusting, Credentials()).handshake);
    TlsClientOptions old = client_;
    // TLS1_1_VERSION caps the client at TLS 1.1, so the handshake must fail against a server that
    // does not serve it.
    old.maxVersion = TLS1_1_VERSION;
    EXPECT_FALSE(TlsGet(port, "/metrics", old, Credentials()).handshake);

    // Still serving those that do it right.
    EXPECT_EQ(TlsGet(port, "/metrics", client_, Credentials()).http.status, 200);
    const std::string metrics = TlsGet(port, "/metrics", client_, Credentials()).http.body;
    // Four failed attempts came before this, so the handshake error count must be at least 4.
    EXPECT_GE(SampleValue(metrics, "farweave_exporter_tls_handshake_errors_total"), 4.0);
}

TEST_F(ExporterTlsTest, MutualTlsServesOnlyClientsWithATrustedCertificate) {
    ASSERT_TRUE(
        StartExporter(ServerTls("  client_auth_type: RequireAndVerifyClientCert\n"
                                "  client_ca_file: ca.crt\n")));
    const int port = exporter_.Port();

    TlsClientOptions trusted = client_;
    trusted.certFile = certs_.Path("client.crt");
    trusted.keyFile = certs_.Path("client.key");
    // No basic_auth_users in this configuration, so the client certificate alone gets the metrics.
    const TlsReply served = TlsGet(port, "/metrics", trusted);
    EXPECT_EQ(served.http.status, 200);
    EXPECT_TRUE(SampleValue(served.http.body, "farweave_up").has_value());

    TlsClientOptions rogue = client_;
    rogue.certFile = certs_.Path("rogue-client.crt");
    rogue.keyFile = certs_.Path("rogue-client.key");
    // No certificate at all, or one from the rogue CA: the connection must end before any HTTP
    // reply.
    for (const TlsClientOptions& refused : {client_, rogue}) {
        const TlsReply reply = TlsGet(port, "/metrics", refused);
        EXPECT_FALSE(reply.http.answered) << reply.http.head;
        EXPECT_EQ(reply.http.body, "");
    }
    // The HTTP server behind the front, on loopback, is no way around the certificate.
    const int inner = exporter_.server->HttpPort();
    ASSERT_NE(inner, port);
    const HttpReply direct = HttpGet(inner, "/metrics");
    EXPECT_EQ(direct.status, 403);
    EXPECT_EQ(direct.body.find("farweave_up"), std::string::npos);
}

TEST_F(ExporterTlsTest, ARenewedCertificateIsServedOnTheNextConnection) {
    ASSERT_TRUE(StartExporter(ServerTls()));
    const int port = exporter_.Port();
    EXPECT_EQ(TlsGet(port, "/metrics", client_).serverName, "127.0.0.1");

    // RenewServer replaces the server certificate files; the next connection must see the new name
    // without a restart, and the log must record a reload.
    ASSERT_TRUE(certs_.RenewServer("server", "renewed.example"));
    const TlsReply renewed = TlsGet(port, "/metrics", client_);
    EXPECT_EQ(renewed.serverName, "renewed.example");
    EXPECT_EQ(renewed.http.status, 200);
    EXPECT_NE(Log().find("reloaded"), std::string::npos) << Log();
}

TEST_F(ExporterTlsTest, AChangeThatDoesNotLoadKeepsTheLastGoodConfiguration) {
    ASSERT_TRUE(StartExporter(ServerTls() + Users()));
    const int port = exporter_.Port();
    // Reads the reload metric with the original credentials, so each call also shows which
    // password is served at that moment.
    const auto reloadOk = [&] {
        return SampleValue(TlsGet(port, "/metrics", client_, Credentials()).http.body,
                           "farweave_exporter_web_config_last_reload_successful");
    };
    EXPECT_EQ(reloadOk(), 1.0);

    const std::string newHash = BcryptHash("new pass");
    const std::string newUser = "basic_auth_users:\n  prometheus: " + newHash + "\n";
    // Each bad change comes with a piece of text that the log must contain once the change is
    // read.
    const struct {
        const char* what;
        std::string text;
        std::string logged;
    } bad[] = {
        {"bad YAML", ServerTls() + newUser + "  - [", "web.yml:6: not valid YAML"},
        {"a missing key file", ServerTls().substr(0, ServerTls().rfind("  key")) + newUser,
         "tls_server_config.key_file: missing"},
        {"a key file that does not exist",
         "tls_server_config:\n  cert_file: server.crt\n  key_file: gone.key\n" + newUser,
         "tls_server_config.key_file " + certs_.Path("gone.key") + ": No such file"},
        {"the key of another certificate",
         "tls_server_config:\n  cert_file: server.crt\n  key_file: client.key\n" + newUser,
         "not the key of the certificate"},
        {"TLS turned off", newUser, "cannot be added or removed while running"},
    };
    for (const auto& change : bad) {
        WriteConfig(change.text);
        // The old password still works, the new one not; the metric and the log say why.
        EXPECT_EQ(reloadOk(), 0.0) << change.what;
        EXPECT_EQ(
            TlsGet(port, "/metrics", client_, BasicHeader("prometheus", "new pass")).http.status,
            401)
            << change.what;
        EXPECT_NE(Log().find(change.logged), std::string::npos) << change.what << "\n" << Log();
        EXPECT_NE(Log().find("the last good one stays"), std::string::npos);
        // A good file in between, so the next bad one is a change again.
        WriteConfig(ServerTls() + Users());
        EXPECT_EQ(reloadOk(), 1.0) << change.what;
    }
    // Fixed: the new password works and the old one no longer.
    WriteConfig(ServerTls() + newUser);
    EXPECT_EQ(TlsGet(port, "/metrics", client_, BasicHeader("prometheus", "new pass")).http.status,
              200);
    EXPECT_EQ(TlsGet(port, "/metrics", client_, Credentials()).http.status, 401);
    // No password and no hash ever reaches the log.
    for (const std::string& secret :
         {std::string("s3cret"), std::string("new pass"), hash_, newHash}) {
        // s3cret is a prefix of the password, so even part of it reaching the log is caught.
        EXPECT_EQ(Log().find(secret), std::string::npos) << Log();
    }
}

TEST_F(ExporterTlsTest, BasicAuthWithoutTlsAndTheProgramRefusingABadFileAtStart) {
    // Only users and no TLS: basic auth is enforced on plain HTTP.
    ASSERT_TRUE(StartExporter(Users()));
    const int port = exporter_.Port();
    EXPECT_EQ(HttpGet(port, "/metrics").status, 401);
    EXPECT_EQ(HttpGet(port, "/metrics", Credentials()).status, 200);

    // The program names the file, line and key, and ends with status 1 before listening.
    WriteConfig(ServerTls("  client_auth_type: VerifyClientCertIfGiven\n"));
    ChildProcess program;
    // The run must stop on the web configuration file before serving, whatever broker address is
    // given.
    ASSERT_TRUE(program.Start({FARWEAVE_EXPORTER_PROGRAM, "--server", "127.0.0.1:1", "--listen",
                               "127.0.0.1:0", "--web.config.file", certs_.Path("web.yml")},
                              {}));
    const ChildProcess::Result result = program.Finish(20s);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("web.yml:2: tls_server_config.client_ca_file: missing"),
              std::string::npos)
        << result.err;
    // No serving line on standard output shows the program never started listening.
    EXPECT_EQ(result.out.find("serving"), std::string::npos);
}

}  // namespace

}  // namespace farweave::test
