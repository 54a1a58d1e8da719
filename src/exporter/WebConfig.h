#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace farweave {

// The exporter's web configuration file (--web.config.file), in the YAML form Prometheus and its
// exporters read: TLS, client certificates, basic auth users and extra response headers.
struct WebConfig {
    // The largest file read; a web configuration is a few lines.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;
    // bcrypt costs taken: 10 is htpasswd's usual, 14 already a second per unremembered check.
    static constexpr int kMinBcryptCost = 4;
    static constexpr int kMaxBcryptCost = 14;

    enum class ClientAuth { None, Request, RequireAny, VerifyIfGiven, RequireAndVerify };

    struct Tls {
        std::string certFile;
        std::string keyFile;
        std::string clientCaFile;  // empty: none
        ClientAuth clientAuth = ClientAuth::None;
        int minVersion = 0;  // an OpenSSL protocol version; 0 with TLS 1.2 meant
        int maxVersion = 0;  // 0: the newest OpenSSL has
        // The files a change of which calls for a reload.
        std::vector<std::string> Files() const;
    };

    std::optional<Tls> tls;
    // User name to bcrypt hash; none: no authentication.
    std::map<std::string, std::string> users;
    // Added to every answer, in the file's order.
    std::vector<std::pair<std::string, std::string>> headers;

    // Reads path; none with error "PATH:LINE: what" when it is unreadable or not a valid
    // configuration. Relative file names inside are taken from path's directory.
    static std::optional<WebConfig> Load(const std::string& path, std::string& error);
    // The same on text, named name in errors.
    static std::optional<WebConfig> Parse(const std::string& text, const std::string& name,
                                          const std::string& directory, std::string& error);
};

}  // namespace farweave
