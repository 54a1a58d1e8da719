#pragma once

#include <cstdint>
#include <string_view>

#include "app/MonitorSettings.h"
#include "app/SettingsBackend.h"
#include "values/WideString.h"

namespace farweave {

// Loads the settings once when the monitor view is built and saves them once when it goes
// away. A failed read keeps the default; a failed save is returned for the front end to report.
class SettingsStore {
  public:
    explicit SettingsStore(SettingsBackend& backend) : backend_(backend) {}

    // A non-empty commandLineServer replaces the stored server and port (port 0 meaning 7250),
    // and then neither is read. Out-of-range values are repaired.
    void Load(MonitorSettings& settings, StoredWindowState& window,
              const WideString& commandLineServer, std::int32_t commandLinePort);

    // Writes every value, changed or not, as one update of the store: an interrupted save leaves
    // all old or all new values. The four filter values come from the asynchronous page's current
    // states, not from the record. False when the values could not be stored.
    bool Save(const MonitorSettings& settings, const StoredWindowState& window,
              const AsyncFilterStates& filters);

    // "%d, %d, ..." with a comma and blank after each of the first eight widths and a single
    // blank between the others.
    static WideString FormatColumnWidths(const StoredWindowState::Widths& widths);
    // Parses that format as far as it matches; slots behind the first mismatch are left as they
    // are. Returns the number of slots read.
    static int ParseColumnWidths(const WideString& text, StoredWindowState::Widths& widths);

    // scanf-style reading of "%d" conversions, blanks (any white space, also none) and literal
    // characters; returns how many numbers were stored into out, in order.
    static int ScanNumbers(std::u16string_view text, std::string_view format, std::int32_t* out[],
                           int outCount);

  private:
    SettingsBackend& backend_;
};

}  // namespace farweave
