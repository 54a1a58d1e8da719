#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farweave {

class SettingsBackend;

// What the window remembers beyond the monitor's own settings, under value names of its own
// in the monitor key, so the values the monitor stores keep their names and meanings.
class WindowSettings {
  public:
    // The rate columns of the client list shown, one bit each from the first.
    static constexpr std::string_view kRateColumnsName = "RateColumns";
    // The rate column the client list is sorted by, counted from the first; -1 for none. The
    // direction is the one stored with "Sorting".
    static constexpr std::string_view kRateSortingName = "RateSorting";
    // The activity panel: shown, area, floating, and its rectangle ("1,8,0,0,0,320,480").
    static constexpr std::string_view kActivityPanelName = "ActivityPanel";

    // How the lists show numbers and times (ValueFormat::Pack).
    static constexpr std::string_view kValueFormatName = "ValueFormat";

    explicit WindowSettings(SettingsBackend& backend) : backend_(backend) {}

    std::optional<std::int32_t> Number(std::string_view name) const;
    std::optional<std::string> Text(std::string_view name) const;
    bool SetNumber(std::string_view name, std::int32_t value);
    bool SetText(std::string_view name, std::string_view text);

  private:
    SettingsBackend& backend_;
};

}  // namespace farweave
