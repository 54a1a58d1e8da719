#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/MonitorSettings.h"

namespace farweave {

// A broker the exporter may watch, as "host:port": the key of its session and what the
// allow-list matches. Host names are kept in lower case, so one broker has one spelling.
struct TargetName {
    static constexpr std::int32_t kDefaultPort = kDefaultBrokerPort;
    // The longest host name DNS can carry.
    static constexpr std::size_t kMaxHostLength = 253;

    std::string host;
    std::int32_t port = kDefaultPort;

    std::string Text() const;

    // "HOST" or "HOST:PORT" (PORT 1-65535; without one, the broker's default port). HOST is a
    // name or dotted address of letters, digits, '.', '-' and '_'; anything else is none, so
    // no text from a request reaches a resolver unchecked.
    static std::optional<TargetName> Parse(std::string_view text);
};

}  // namespace farweave
