/*
 * Parses and prints broker targets, lowercasing the host while checking each character, so
 * "Broker:80" and "broker:80" parse to one name.
 */
#include "exporter/TargetName.h"

namespace farweave {

namespace {

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string TargetName::Text() const {
    return host + ":" + std::to_string(port);
}

std::optional<TargetName> TargetName::Parse(std::string_view text) {
    // With no colon, substr takes the whole text and the default port stays. Only the first colon
    // splits, so a second one falls into the port digits and is refused.
    const std::size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > kMaxHostLength) {
        return std::nullopt;
    }
    TargetName name;
    for (char c : host) {
        c = Lower(c);
        if (!IsHostCharacter(c)) {
            return std::nullopt;
        }
        name.host += c;
    }
    if (colon != std::string_view::npos) {
        std::string_view digits = text.substr(colon + 1);
        // At most five digits keeps the value below 100000, so the int32 sum cannot overflow
        // before the range check; "h:65536" sums to 65536 and is then refused.
        if (digits.empty() || digits.size() > 5) {
            return std::nullopt;
        }
        std::int32_t port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) {
            return std::nullopt;
        }
        name.port = port;
    }
    return name;
}

}  // namespace farweave
