// The web configuration file and basic auth checks, on their own.
#include "exporter/WebConfig.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "TlsTestSupport.h"
#include "exporter/BasicAuthenticator.h"

namespace farweave::test {

namespace {

// The directory passed in is where relative file names are resolved, and "web.yml" is the name
// that error messages cite.
std::optional<WebConfig> ParseText(const std::string& text, std::string& error) {
    return WebConfig::Parse(text, "web.yml", "/etc/fw", error);
}

TEST(WebConfigTest, ReadsTheFieldsFormWithFilesBesideIt) {
    const std::string hash = "$2y$10$asaxJTQZA6WtkCVRuHQwtep8ws2Y0k6OgBTy3xlHww/47JqHCfefG";
    std::string error;
    // alice's hash is unquoted and bob's is single-quoted, so both YAML forms must read the same.
    const auto config = ParseText(
        "tls_server_config:\n"
        "  cert_file: server.crt\n"
        "  key_file: /keys/server.key\n"
        "  client_auth_type: RequireAndVerifyClientCert\n"
        "  client_ca_file: ca.crt\n"
        "  min_version: TLS13\n"
        "basic_auth_users:\n"
        "  alice: " +
            hash +
            "\n"
            "  bob: '" +
            hash +
            "'\n"
            "http_server_config:\n"
            "  http2: true\n"
            "  headers:\n"
            "    x-frame-options: deny\n"
            "    Strict-Transport-Security: max-age=31536000\n",
        error);
    ASSERT_TRUE(config) << error;
    ASSERT_TRUE(config->tls);
    // A relative cert_file is joined to /etc/fw, while the absolute key_file is kept as written.
    EXPECT_EQ(config->tls->certFile, "/etc/fw/server.crt");
    EXPECT_EQ(config->tls->keyFile, "/keys/server.key");
    EXPECT_EQ(config->tls->clientCaFile, "/etc/fw/ca.crt");
    EXPECT_EQ(config->tls->clientAuth, WebConfig::ClientAuth::RequireAndVerify);
    EXPECT_EQ(config->tls->minVersion, TLS1_3_VERSION);
    EXPECT_EQ(config->users.size(), 2u);
    EXPECT_EQ(config->users.at("bob"), hash);
    // Header names come back in their usual capitalisation and in file order, whatever case the
    // file used.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Frame-Options", "deny"}, {"Strict-Transport-Security", "max-age=31536000"}};
    EXPECT_EQ(config->headers, headers);

    // An empty file asks for nothing; TLS alone defaults to TLS 1.2 at least.
    const auto empty = ParseText("", error);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->tls);
    EXPECT_TRUE(empty->users.empty());
    // A flow-style mapping must parse like the block form.
    const auto tlsOnly = ParseText("tls_server_config: {cert_file: a, key_file: b}\n", error);
    ASSERT_TRUE(tlsOnly) << error;
    EXPECT_EQ(tlsOnly->tls->minVersion, TLS1_2_VERSION);
}

TEST(WebConfigTest, ABadFileNamesItsLineAndKeyAndNeverQuotesAHash) {
    const std::string tls = "tls_server_config:\n  cert_file: a\n  key_file: b\n";
    // Each case gives a substring the error must contain, usually "file:line: dotted.key: reason".
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"tls_server_config:\n  cert_file: a\n", "web.yml:2: tls_server_config.key_file: missing"},
        {"basic_auth_users: {}\ntls_config:\n  a: b\n", "web.yml:2: tls_config: unknown key"},
        {tls + "  min_version: TLS11\n", "web.yml:4: tls_server_config.min_version: TLS11 is not"},
        {tls + "  min_version: TLS9\n", "web.yml:4: tls_server_config.min_version: unknown"},
        {tls + "  max_version: TLS12\n  min_version: TLS13\n",
         "tls_server_config.max_version: older than min_version"},
        {tls + "  client_auth_type: Sometimes\n",
         "web.yml:4: tls_server_config.client_auth_type: unknown type 'Sometimes'"},
        {tls + "  client_auth_type: RequireAndVerifyClientCert\n",
         "tls_server_config.client_ca_file: missing"},
        {tls + "  client_ca_file: ca.crt\n", "tls_server_config.client_auth_type: client_ca_file"},
        {tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
         "web.yml:4: tls_server_config.cipher_suites: not supported"},
        {tls + "  cert_file: [a, b]\n",
         "web.yml:4: tls_server_config.cert_file: expected a string"},
        {"basic_auth_users:\n  alice: secret-in-clear\n",
         "web.yml:2: basic_auth_users.alice: not a bcrypt hash"},
        {"basic_auth_users:\n  - alice\n", "web.yml:2: basic_auth_users: expected a mapping"},
        {"basic_auth_users:\n  alice: "
         "$2y$31$asaxJTQZA6WtkCVRuHQwtep8ws2Y0k6OgBTy3xlHww/47JqHCfefG\n",
         "web.yml:2: basic_auth_users.alice: a bcrypt cost of 4 to 14"},
        {"http_server_config:\n  headers:\n    Server: farweave\n",
         "web.yml:3: http_server_config.headers.Server: not a header one may set"},
        {"http_server_config:\n  headers:\n    X-Frame-Options: \"deny\\r\\nSet-Cookie: a=b\"\n",
         "web.yml:3: http_server_config.headers.X-Frame-Options: a header value is one line"},
        {"http_server_config:\n  http2: maybe\n", "web.yml:2: http_server_config.http2: expected"},
        {"tls_server_config:\n  cert_file: [a\n", "web.yml:3: not valid YAML"},
        {"- tls_server_config\n", "web.yml:1: the file: expected a mapping"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseText(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << "config:\n"
                                                             << c.text << "error: " << error;
        // Every error is also checked for the clear-text password that one case supplies.
        EXPECT_EQ(error.find("secret-in-clear"), std::string::npos) << error;
    }
    // A hash of the wrong length is refused without being quoted either.
    std::string error;
    // A truncated hash must be refused without the error echoing it.
    const std::string shortHash = "$2y$10$asaxJTQZA6WtkCVRuHQwte";
    EXPECT_FALSE(ParseText("basic_auth_users:\n  alice: " + shortHash + "\n", error));
    EXPECT_EQ(error.find(shortHash), std::string::npos) << error;
}

TEST(WebConfigTest, AFileThatCannotBeReadIsAnErrorNamingIt) {
    std::string error;
    EXPECT_FALSE(WebConfig::Load("/nonexistent/web.yml", error));
    // An unreadable file yields this exact message, with no line number.
    EXPECT_EQ(error, "/nonexistent/web.yml: cannot be read");
}

TEST(BasicAuthenticatorTest, DecodesOnlyWellFormedBasicCredentials) {
    const struct {
        std::string header;
        bool ok;
        std::string user;
        std::string password;
    } cases[] = {
        {"Basic YWxpY2U6cHc=", true, "alice", "pw"},
        {"basic  YWxpY2U6cDpx ", true, "alice", "p:q"},  // the password may hold ':'
        {"Basic YWxpY2U6", true, "alice", ""},
        {"Basic YWxpY2U=", false, "", ""},  // no ':'
        {"Basic !!!!", false, "", ""},
        {"Bearer YWxpY2U6cHc=", false, "", ""},
        {"Basic", false, "", ""},
        {"Basic " + std::string(5000, 'A'), false, "", ""},
    };
    for (const auto& c : cases) {
        std::string user;
        std::string password;
        EXPECT_EQ(BasicAuthenticator::Decode(c.header, user, password), c.ok) << c.header;
        if (c.ok) {
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(password, c.password);
        }
    }
}

TEST(BasicAuthenticatorTest, ChecksBcryptHashesAndForgetsAPasswordWhoseHashChanged) {
    // Cost 4 keeps the test quick; the check is the same at any cost.
    std::map<std::string, std::string> users = {{"alice", BcryptHash("first", 4)}};
    // Strips "Authorization: " and the trailing CRLF from BasicHeader, leaving the bare header
    // value.
    const auto header = [](const std::string& user, const std::string& password) {
        std::string line = BasicHeader(user, password);
        line = line.substr(std::string("Authorization: ").size());
        return line.substr(0, line.size() - 2);
    };
    BasicAuthenticator auth;
    EXPECT_TRUE(auth.Check(header("alice", "first"), users));
    EXPECT_TRUE(auth.Check(header("alice", "first"), users));  // now remembered
    EXPECT_FALSE(auth.Check(header("alice", "second"), users));
    EXPECT_FALSE(auth.Check(header("mallory", "first"), users));
    // User names are matched case-sensitively.
    EXPECT_FALSE(auth.Check(header("Alice", "first"), users));
    // The $2b$ prefix Python and others write reads as well.
    users["bob"] = BcryptHash("pw", 4);
    // Index 2 is the variant letter after "$2", so this turns "$2y$" into "$2b$" and leaves the
    // rest of the hash unchanged.
    users["bob"][2] = 'b';
    EXPECT_TRUE(auth.Check(header("bob", "pw"), users));
    // A new password: the old one no longer passes, though it was remembered.
    users["alice"] = BcryptHash("second", 4);
    // A remembered success is tied to the hash it was checked against, so once the stored hash
    // changes the old password is checked afresh and fails.
    EXPECT_FALSE(auth.Check(header("alice", "first"), users));
    EXPECT_TRUE(auth.Check(header("alice", "second"), users));
}

}  // namespace

}  // namespace farweave::test
