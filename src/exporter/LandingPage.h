#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace farweave {

// The exporter's page at /: what it is, where its metrics are, and the brokers it holds, in
// plain HTML that needs no scripts.
class LandingPage {
  public:
    struct Target {
        std::string name;   // HOST:PORT
        std::string state;  // the session state's metric name
        // When its last refresh ended; none before the first.
        std::optional<std::chrono::system_clock::time_point> lastRefresh;
        bool isDefault = false;
    };
    // What the page lists, asked for on each view.
    using TargetSource = std::function<std::vector<Target>()>;

    static std::string Render(const std::string& version, const std::vector<Target>& targets);
    static std::string Escape(std::string_view text);
};

}  // namespace farweave
