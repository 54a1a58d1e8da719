/*
 * Reads and checks a Prometheus-style web configuration into WebConfig. Load reads the file within
 * a size limit and derives the directory that relative file names are resolved against. Parse
 * walks the top-level YAML mapping and hands each section to ReadTls, ReadUsers or ReadHttp. At
 * the first bad value these throw ConfigError with the dotted key and the node's line. Parse turns
 * that, or a yaml-cpp error, into one "NAME:LINE: what" message and returns no configuration.
 */
#include "exporter/WebConfig.h"

#include <openssl/ssl.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace farweave {

namespace {

// What a bad file is told in: the key's dotted path and the line it is on.
class ConfigError : public std::runtime_error {
  public:
    // The line is the node's zero-based mark; Parse adds one to it and clamps a negative mark to
    // the first line.
    ConfigError(const YAML::Node& node, const std::string& key, const std::string& what)
        : std::runtime_error(key + ": " + what), line(node.Mark().line) {}
    int line;
};

// The response headers one may set, as the field's exporters allow them: those that harden a
// browser's view, none that would change what a scrape means.
constexpr std::array<const char*, 5> kAllowedHeaders = {
    "Strict-Transport-Security", "X-Frame-Options", "X-Content-Type-Options", "X-XSS-Protection",
    "Content-Security-Policy"};

bool SameNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first so std::equal never reads past b. Bytes go through unsigned char
    // because std::tolower is defined only for such values and EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Scalar(const YAML::Node& node, const std::string& key) {
    if (!node.IsScalar()) {
        throw ConfigError(node, key, "expected a string");
    }
    return node.Scalar();
}

void ExpectMap(const YAML::Node& node, const std::string& key) {
    if (!node.IsMap()) {
        throw ConfigError(node, key, "expected a mapping of keys to values");
    }
}

std::string Resolve(const std::string& file, const std::string& directory) {
    // Empty names, absolute names and names with no directory come back as given. Otherwise
    // "certs/a.pem" under "/etc/fw", for example, becomes "/etc/fw/certs/a.pem".
    if (file.empty() || file.front() == '/' || directory.empty()) {
        return file;
    }
    return directory + "/" + file;
}

int TlsVersion(const YAML::Node& node, const std::string& key) {
    const std::string text = Scalar(node, key);
    if (text == "TLS12") {
        return TLS1_2_VERSION;
    }
    if (text == "TLS13") {
        return TLS1_3_VERSION;
    }
    // The older versions get their own message, saying they are refused rather than misspelt.
    if (text == "TLS10" || text == "TLS11") {
        throw ConfigError(node, key, text + " is not served: TLS 1.2 is the oldest (TLS12, TLS13)");
    }
    throw ConfigError(node, key, "unknown version '" + text + "' (expected TLS12 or TLS13)");
}

WebConfig::ClientAuth ClientAuthType(const YAML::Node& node, const std::string& key) {
    static const std::array<std::pair<const char*, WebConfig::ClientAuth>, 5> kTypes = {{
        {"NoClientCert", WebConfig::ClientAuth::None},
        {"RequestClientCert", WebConfig::ClientAuth::Request},
        {"RequireAnyClientCert", WebConfig::ClientAuth::RequireAny},
        {"VerifyClientCertIfGiven", WebConfig::ClientAuth::VerifyIfGiven},
        {"RequireAndVerifyClientCert", WebConfig::ClientAuth::RequireAndVerify},
    }};
    const std::string text = Scalar(node, key);
    // Names must match exactly, case included.
    for (const auto& [name, type] : kTypes) {
        if (text == name) {
            return type;
        }
    }
    throw ConfigError(node, key,
                      "unknown type '" + text +
                          "' (expected NoClientCert, RequestClientCert, RequireAnyClientCert, "
                          "VerifyClientCertIfGiven or RequireAndVerifyClientCert)");
}

WebConfig::Tls ReadTls(const YAML::Node& node, const std::string& directory) {
    const std::string section = "tls_server_config";
    ExpectMap(node, section);
    WebConfig::Tls tls;
    bool caGiven = false;
    // The loop only collects values, and the checks relating keys to each other follow it, so the
    // order of keys in the file does not matter.
    for (const auto& entry : node) {
        const std::string name = Scalar(entry.first, section);
        const std::string key = section + "." + name;
        const YAML::Node& value = entry.second;
        if (name == "cert_file") {
            tls.certFile = Resolve(Scalar(value, key), directory);
        } else if (name == "key_file") {
            tls.keyFile = Resolve(Scalar(value, key), directory);
        } else if (name == "client_ca_file") {
            tls.clientCaFile = Resolve(Scalar(value, key), directory);
            // An empty client_ca_file string resolves to empty and counts as not given.
            caGiven = !tls.clientCaFile.empty();
        } else if (name == "client_auth_type") {
            tls.clientAuth = ClientAuthType(value, key);
        } else if (name == "min_version") {
            tls.minVersion = TlsVersion(value, key);
        } else if (name == "max_version") {
            tls.maxVersion = TlsVersion(value, key);
        } else if (name == "cipher_suites" || name == "curve_preferences" ||
                   name == "prefer_server_cipher_suites" || name == "client_allowed_sans" ||
                   name == "cert" || name == "key") {
            // Keys of the common format that this exporter cannot honour get a different message
            // from misspelt ones.
            throw ConfigError(entry.first, key, "not supported by this exporter");
        } else {
            throw ConfigError(entry.first, key, "unknown key");
        }
    }
    if (tls.certFile.empty()) {
        throw ConfigError(node, section + ".cert_file", "missing: the server's certificate");
    }
    if (tls.keyFile.empty()) {
        throw ConfigError(node, section + ".key_file", "missing: the certificate's private key");
    }
    // Only the verifying types need trusted CAs. Request and RequireAny accept a client_ca_file
    // too, and its names are then only listed to the client.
    const bool verifies = tls.clientAuth == WebConfig::ClientAuth::VerifyIfGiven ||
                          tls.clientAuth == WebConfig::ClientAuth::RequireAndVerify;
    if (verifies && !caGiven) {
        throw ConfigError(node, section + ".client_ca_file",
                          "missing: client_auth_type verifies client certificates against it");
    }
    if (caGiven && tls.clientAuth == WebConfig::ClientAuth::None) {
        throw ConfigError(node, section + ".client_auth_type",
                          "client_ca_file is given but no client certificate is asked for "
                          "(set VerifyClientCertIfGiven or RequireAndVerifyClientCert)");
    }
    // The default is filled in before the range check. max_version TLS12 alone passes, but
    // min_version TLS13 with max_version TLS12 fails, since OpenSSL's version constants are
    // ordered as the versions are.
    if (tls.minVersion == 0) {
        tls.minVersion = TLS1_2_VERSION;
    }
    if (tls.maxVersion != 0 && tls.maxVersion < tls.minVersion) {
        throw ConfigError(node, section + ".max_version", "older than min_version");
    }
    return tls;
}

void ReadUsers(const YAML::Node& node, std::map<std::string, std::string>& users) {
    const std::string section = "basic_auth_users";
    // A key with no value, as "basic_auth_users:" alone, means no users rather than an error.
    if (node.IsNull()) {
        return;
    }
    ExpectMap(node, section);
    for (const auto& entry : node) {
        const std::string user = Scalar(entry.first, section);
        // The hash is never quoted back: it is as good as a password to an attacker with time.
        const std::string key = section + "." + user;
        // Basic auth splits user and password at the first ':', so a name holding one could never
        // match.
        if (user.empty() || user.find(':') != std::string::npos) {
            throw ConfigError(entry.first, section, "a user name is not empty and has no ':'");
        }
        const std::string hash = Scalar(entry.second, key);
        // The hash must be 60 characters and start with one of the three version prefixes accepted
        // here.
        const bool bcrypt =
            hash.size() == 60 && (hash.rfind("$2y$", 0) == 0 || hash.rfind("$2b$", 0) == 0 ||
                                  hash.rfind("$2a$", 0) == 0);
        if (!bcrypt) {
            throw ConfigError(entry.second, key,
                              "not a bcrypt hash (as htpasswd -nBC 10 USER makes: $2y$...)");
        }
        // Each unremembered check costs 2^cost rounds: past the limit a request would take
        // seconds to minutes.
        const int cost = std::atoi(hash.substr(4, 2).c_str());
        if (cost < WebConfig::kMinBcryptCost || cost > WebConfig::kMaxBcryptCost) {
            throw ConfigError(entry.second, key,
                              "a bcrypt cost of " + std::to_string(WebConfig::kMinBcryptCost) +
                                  " to " + std::to_string(WebConfig::kMaxBcryptCost) +
                                  " is taken (htpasswd -C)");
        }
        // emplace leaves the map unchanged for a name already in it, which is how a repeated user
        // is caught.
        if (!users.emplace(user, hash).second) {
            throw ConfigError(entry.first, key, "the user is named twice");
        }
    }
}

void ReadHttp(const YAML::Node& node, std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string section = "http_server_config";
    ExpectMap(node, section);
    for (const auto& entry : node) {
        const std::string name = Scalar(entry.first, section);
        const std::string key = section + "." + name;
        if (name == "http2") {
            // HTTP/1.1 is all the exporter speaks; Prometheus scrapes it either way.
            if (!entry.second.IsScalar() ||
                (entry.second.Scalar() != "true" && entry.second.Scalar() != "false")) {
                throw ConfigError(entry.second, key, "expected true or false");
            }
            continue;
        }
        if (name != "headers") {
            throw ConfigError(entry.first, key, "unknown key");
        }
        ExpectMap(entry.second, key);
        for (const auto& header : entry.second) {
            const std::string field = Scalar(header.first, key);
            // Field names match without regard to case, and the stored name is the list's
            // spelling: "x-frame-options" is sent as "X-Frame-Options".
            const auto allowed =
                std::find_if(kAllowedHeaders.begin(), kAllowedHeaders.end(),
                             [&](const char* known) { return SameNoCase(field, known); });
            if (allowed == kAllowedHeaders.end()) {
                throw ConfigError(header.first, key + "." + field,
                                  "not a header one may set (Strict-Transport-Security, "
                                  "X-Frame-Options, X-Content-Type-Options, X-XSS-Protection, "
                                  "Content-Security-Policy)");
            }
            const std::string value = Scalar(header.second, key + "." + field);
            // Every byte must be at least 0x20 and not DEL. That rules out CR, LF and tab, so a
            // value cannot end its header line and start another. Bytes from 0x80 up, as in UTF-8,
            // pass.
            const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
            });
            if (value.empty() || !printable) {
                throw ConfigError(header.second, key + "." + field,
                                  "a header value is one line of printable text");
            }
            // Headers are appended, so they are sent in the file's order.
            headers.emplace_back(*allowed, value);
        }
    }
}

}  // namespace

std::vector<std::string> WebConfig::Tls::Files() const {
    // Cert and key always come first, followed by the client CA file only when one is set.
    std::vector<std::string> files = {certFile, keyFile};
    if (!clientCaFile.empty()) {
        files.push_back(clientCaFile);
    }
    return files;
}

std::optional<WebConfig> WebConfig::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    // read fails on the last, partial chunk, but gcount still holds its bytes, so the loop appends
    // them once more before it ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // The limit is checked after each chunk. A file of exactly kMaxFileBytes is accepted, and
        // a larger one is dropped at most one chunk past the limit.
        if (text.size() > kMaxFileBytes) {
            error = path + ": larger than a web configuration can be (1 MiB)";
            return std::nullopt;
        }
    }
    const std::size_t slash = path.rfind('/');
    // For "/etc/fw/web.yml" the directory is "/etc/fw", and for a bare "web.yml" it is ".". For
    // "/web.yml" the empty prefix becomes "/".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return Parse(text, path, directory.empty() ? "/" : directory, error);
}

std::optional<WebConfig> WebConfig::Parse(const std::string& text, const std::string& name,
                                          const std::string& directory, std::string& error) {
    WebConfig config;
    try {
        const YAML::Node root = YAML::Load(text);
        // An empty file, or one holding only comments, loads as null and yields a configuration
        // with no TLS, users or headers.
        if (root.IsNull()) {
            return config;
        }
        ExpectMap(root, "the file");
        for (const auto& entry : root) {
            const std::string key = Scalar(entry.first, "the file");
            if (key == "tls_server_config") {
                config.tls = ReadTls(entry.second, directory);
            } else if (key == "basic_auth_users") {
                // ReadUsers and ReadHttp fill config's containers in place rather than replacing
                // them.
                ReadUsers(entry.second, config.users);
            } else if (key == "http_server_config") {
                ReadHttp(entry.second, config.headers);
            } else {
                throw ConfigError(entry.first, key,
                                  "unknown key (expected tls_server_config, basic_auth_users or "
                                  "http_server_config)");
            }
        }
    } catch (const ConfigError& bad) {
        error = name + ":" + std::to_string(std::max(bad.line, 0) + 1) + ": " + bad.what();
        return std::nullopt;
    } catch (const YAML::Exception& bad) {
        error = name + ":" + std::to_string(std::max(bad.mark.line, 0) + 1) +
                ": not valid YAML: " + bad.msg;
        return std::nullopt;
    }
    return config;
}

}  // namespace farweave
