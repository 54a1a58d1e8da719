/*
 * Reads and writes named numbers and texts through the settings backend, always under the monitor
 * key. A failed read gives no value, and a write returns the backend's result. The backend is held
 * by reference and must outlive this object.
 */
#include "ui/WindowSettings.h"

#include "app/SettingsBackend.h"

namespace farweave {

namespace {

// Longer texts are not the window's.
constexpr std::size_t kMaxText = 256;

}  // namespace

std::optional<std::int32_t> WindowSettings::Number(std::string_view name) const {
    std::int32_t value = 0;
    if (!backend_.ReadNumber(SettingsBackend::kMonitorKey, name, value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> WindowSettings::Text(std::string_view name) const {
    WideString text;
    // kMaxText is passed to the backend as the limit of the read.
    if (!backend_.ReadText(SettingsBackend::kMonitorKey, name, kMaxText, text)) {
        return std::nullopt;
    }
    return text.ToNarrow();
}

bool WindowSettings::SetNumber(std::string_view name, std::int32_t value) {
    return backend_.WriteNumber(SettingsBackend::kMonitorKey, name, value);
}

bool WindowSettings::SetText(std::string_view name, std::string_view text) {
    return backend_.WriteText(SettingsBackend::kMonitorKey, name, WideString::FromUtf8(text));
}

}  // namespace farweave
