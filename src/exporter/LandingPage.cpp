/*
 * Builds the HTML at / as one string. Render writes the fixed head and links, then one table row
 * per target in the order given. Every text that comes from a target or version goes through
 * Escape.
 */
#include "exporter/LandingPage.h"

#include <ctime>

namespace farweave {

namespace {

// gmtime_r gives UTC whatever the process's time zone is; the formatted text is 23 characters,
// within the 32-byte buffer.
std::string UtcText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace

// Replaces the five HTML-special characters, so "a<b" becomes "a&lt;b"; other bytes, including
// non-ASCII ones, pass through unchanged.
std::string LandingPage::Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string LandingPage::Render(const std::string& version, const std::vector<Target>& targets) {
    std::string page =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head><meta charset=\"utf-8\"><title>farweave-exporter</title></head>\n"
        "<body>\n"
        "<h1>farweave-exporter</h1>\n"
        "<p>Keltro Farweave Broker metrics exporter, version " +
        Escape(version) +
        "</p>\n"
        "<ul>\n"
        "<li><a href=\"metrics\">/metrics</a>: the default broker and the exporter's own "
        "metrics</li>\n"
        "<li>/probe?target=HOST:PORT: one broker the allow-list names</li>\n"
        "<li><a href=\"-/healthy\">/-/healthy</a>, <a href=\"-/ready\">/-/ready</a>: for "
        "service managers</li>\n"
        "</ul>\n"
        "<h2>Brokers</h2>\n"
        "<table border=\"1\">\n"
        "<tr><th>Broker</th><th>State</th><th>Last refresh</th></tr>\n";
    for (const Target& target : targets) {
        const std::string name = Escape(target.name);
        page += "<tr><td>";
        // The links are relative, so they resolve against the path the page was served under; the
        // default target links to metrics instead of to a probe.
        if (target.isDefault) {
            page += "<a href=\"metrics\">" + name + "</a> (default)";
        } else {
            page += "<a href=\"probe?target=" + name + "\">" + name + "</a>";
        }
        // A target without a last refresh shows "none yet" in place of a time.
        page += "</td><td>" + Escape(target.state) + "</td><td>" +
                (target.lastRefresh ? UtcText(*target.lastRefresh) : std::string("none yet")) +
                "</td></tr>\n";
    }
    page +=
        "</table>\n"
        "</body>\n"
        "</html>\n";
    return page;
}

}  // namespace farweave
