/*
 * Reads and writes single named values under two fixed keys of a RegistryFile that a subclass
 * loads with ReadAll and rewrites with Update. Each read loads the whole file, finds the value by
 * key path and name, and converts it. ReadText goes through ValueBytes, so a number comes out as
 * its four bytes cut at the first zero. ReadNumber takes a number as stored and scans a text as
 * decimal. Writes go through Change, which applies them to pending_ while WriteTogether holds one
 * Update open, and otherwise makes an Update of their own.
 */
#include "app/SettingsBackend.h"

#include <algorithm>
#include <limits>
#include <string>

#include "app/SettingsKeys.h"

namespace farweave {

namespace {

// A value's bytes as the registry would hand them out: text as 8-bit text with its
// terminating zero, numbers as four little-endian bytes.
std::string ValueBytes(const RegistryValue& value) {
    if (value.type == RegistryValueType::Number) {
        // Example: 7250 gives the bytes 0x52, 0x1C, 0x00, 0x00, and ReadText later keeps only the
        // bytes before the first zero.
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>((value.number >> (8 * i)) & 0xFF);
        }
        return bytes;
    }
    std::string bytes = value.text.ToNarrow();
    bytes.push_back('\0');
    return bytes;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "%d": leading white space, an optional sign, digits; no digits leave number unchanged. A number
// beyond 32 bits stops at the nearest limit.
void ScanDecimal(std::string_view text, std::int32_t& number) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return;
    }
    std::int64_t value = 0;
    // One above the int32 maximum, so that a negative number can reach the int32 minimum exactly;
    // the positive side is cut back by one below.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping after every digit keeps value at or below 2^31, so value * 10 cannot overflow
        // 64 bits.
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    // "99999999999" ends as 2147483647 and "-99999999999" as -2147483648.
    value = negative ? -value : std::min<std::int64_t>(value, kLimit - 1);
    number = static_cast<std::int32_t>(value);
}

}  // namespace

// Both paths are constexpr string views, so the returned view stays valid for the whole program.
std::string_view SettingsBackend::KeyPath(int keyIndex) {
    switch (keyIndex) {
        case kServerKey:
            return kServerKeyPath;
        case kMonitorKey:
            return kMonitorKeyPath;
        default:
            return {};
    }
}

bool SettingsBackend::Fetch(int keyIndex, std::string_view name, RegistryValue& value) {
    std::string_view key = KeyPath(keyIndex);
    if (key.empty()) {
        return false;
    }
    // Nothing is cached: every read loads the whole store afresh.
    RegistryFile values;
    if (!ReadAll(values)) {
        return false;
    }
    const RegistryValue* found = values.Find(key, name);
    if (found == nullptr) {
        return false;
    }
    value = *found;
    return true;
}

bool SettingsBackend::ReadText(int keyIndex, std::string_view name, std::size_t bufferSize,
                               WideString& text) {
    // Emptied first, so that every failing return leaves an empty text.
    text = WideString();
    RegistryValue value;
    if (!Fetch(keyIndex, name, value)) {
        return false;
    }
    std::string bytes = ValueBytes(value);
    // The size counts the terminating zero, so a bufferSize of 256 accepts at most 255 text bytes.
    if (bytes.size() > bufferSize) {
        return false;
    }
    // Going through c_str() makes the view stop at the first zero byte.
    text = WideString::FromUtf8(std::string_view(bytes.c_str()));
    return true;
}

bool SettingsBackend::ReadNumber(int keyIndex, std::string_view name, std::int32_t& number) {
    number = 0;
    RegistryValue value;
    if (!Fetch(keyIndex, name, value)) {
        return false;
    }
    if (value.type == RegistryValueType::Number) {
        // WriteNumber stores the uint32 bit pattern, and this cast gives back the int32 that was
        // written.
        number = static_cast<std::int32_t>(value.number);
        return true;
    }
    // A text read as a number is its decimal value: its bytes taken as a number made "7251"
    // into 825586231.
    ScanDecimal(value.text.ToNarrow(), number);
    // True even when the text has no digits; number then stays 0.
    return true;
}

bool SettingsBackend::WriteText(int keyIndex, std::string_view name, const WideString& text) {
    std::string_view key = KeyPath(keyIndex);
    if (key.empty()) {
        return false;
    }
    // The index is checked before Change, so an unknown key never starts an update.
    return Change([&](RegistryFile& values) { values.SetText(key, name, text); });
}

bool SettingsBackend::WriteNumber(int keyIndex, std::string_view name, std::int32_t number) {
    std::string_view key = KeyPath(keyIndex);
    if (key.empty()) {
        return false;
    }
    return Change([&](RegistryFile& values) {
        values.SetNumber(key, name, static_cast<std::uint32_t>(number));
    });
}

bool SettingsBackend::Change(const std::function<void(RegistryFile&)>& change) {
    // Inside WriteTogether the change goes into the file that the outer Update will store, so
    // nothing is written until all the writes have run.
    if (pending_ != nullptr) {
        change(*pending_);
        return true;
    }
    return Update(change);
}

bool SettingsBackend::WriteTogether(const std::function<void()>& writes) {
    // A nested WriteTogether joins the update already open instead of starting a second one.
    if (pending_ != nullptr) {
        writes();
        return true;
    }
    bool ran = false;
    bool stored = Update([&](RegistryFile& values) {
        // pending_ points at the file only while writes runs, so WriteText and WriteNumber route
        // through Change into this one update.
        pending_ = &values;
        writes();
        pending_ = nullptr;
        ran = true;
    });
    // ran stays false when Update did not call the change, and the result is then false.
    return stored && ran;
}

}  // namespace farweave
