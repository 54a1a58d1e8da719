#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace farweave {

// Writes the Prometheus text exposition format (version 0.0.4): each family opens with its
// HELP and TYPE lines and its samples follow. Label values and help texts are escaped, and
// bytes that are not UTF-8 become U+FFFD, so no text from a broker can break a line.
class MetricText {
  public:
    enum class Type { Gauge, Counter };
    using Label = std::pair<std::string_view, std::string_view>;

    // name must be a valid metric name; a counter's ends in "_total".
    void Family(std::string_view name, Type type, std::string_view help);
    // A sample of the family opened last.
    void Sample(std::initializer_list<Label> labels, double value);
    void Sample(std::initializer_list<Label> labels, std::uint64_t value);
    void Sample(double value) { Sample({}, value); }
    void Sample(std::uint64_t value) { Sample({}, value); }

    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }
    void Append(std::string_view text) { text_ += text; }

    static void AppendLabelValue(std::string& out, std::string_view value);
    static void AppendHelp(std::string& out, std::string_view help);
    // Go's float syntax: shortest round trip, NaN, +Inf, -Inf.
    static void AppendDouble(std::string& out, double value);

  private:
    void AppendName(std::initializer_list<Label> labels);

    std::string text_;
    std::string family_;
};

}  // namespace farweave
