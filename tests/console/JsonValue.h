/*
 * Turns one JSON text into a JsonValue tree for tests, through nlohmann::ordered_json so that
 * object members keep the order they were written in. A callback given to the parser keeps the
 * keys of each open object and sets a flag when one repeats; after parsing, Convert copies the
 * tree and rejects any number that is not an integer. Parse returns no value when the parser
 * discards the input, when a key repeats, or when Convert fails.
 */
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace farweave::test {

// A parsed JSON value, for checking the console's output. Objects keep their members in order.
struct JsonValue {
    // type tells which of the fields below holds the value; the others keep their defaults.
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    // members is a vector of pairs, not a map, so written order is kept; Parse rejects repeated
    // keys before a value is built.
    std::vector<std::pair<std::string, JsonValue>> members;

    // Linear search returning the first member with that key; the pointer points into members and
    // holds only while this value is left unchanged.
    const JsonValue* Find(std::string_view key) const {
        for (const auto& member : members) {
            if (member.first == key) {
                return &member.second;
            }
        }
        return nullptr;
    }
    // The member's text; empty when there is no such string member.
    std::string Text(std::string_view key) const {
        const JsonValue* value = Find(key);
        return value != nullptr && value->type == Type::String ? value->text : std::string();
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& member : members) {
            keys.push_back(member.first);
        }
        return keys;
    }
};

// One JSON text (RFC 8259, strings UTF-8), read strictly; none for anything malformed, for a
// key given twice in one object, and for a number that is not an integer: the console writes
// integers only.
class JsonParser {
  public:
    static std::optional<JsonValue> Parse(std::string_view text) {
        using Json = nlohmann::ordered_json;
        // A stack with one key list per object being parsed, mirroring the nesting, so the same
        // key in a nested object does not count as a repeat.
        std::vector<std::vector<std::string>> openObjects;
        bool repeatedKey = false;
        // The callback sees events in input order; object_end pops the list only after all keys of
        // that object have been seen.
        auto watch = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
            if (event == Json::parse_event_t::object_start) {
                openObjects.emplace_back();
            } else if (event == Json::parse_event_t::object_end && !openObjects.empty()) {
                openObjects.pop_back();
            } else if (event == Json::parse_event_t::key && !openObjects.empty()) {
                std::vector<std::string>& keys = openObjects.back();
                const std::string key = parsed.get<std::string>();
                // Once a repeat is found the flag stays set; parsing goes on, since the callback
                // returns true and so keeps every value.
                repeatedKey = repeatedKey || std::find(keys.begin(), keys.end(), key) != keys.end();
                keys.push_back(key);
            }
            return true;
        };
        // The false argument turns exceptions off: malformed input gives a discarded value, which
        // is checked below, instead of a throw.
        Json parsed = Json::parse(text.begin(), text.end(), watch, false);
        JsonValue value;
        if (parsed.is_discarded() || repeatedKey || !Convert(parsed, value)) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // Recursive copy that returns false as soon as any nested value is a non-integer number; that
    // false travels up through every enclosing call.
    static bool Convert(const nlohmann::ordered_json& from, JsonValue& to) {
        if (from.is_object()) {
            to.type = JsonValue::Type::Object;
            for (const auto& [key, member] : from.items()) {
                JsonValue value;
                if (!Convert(member, value)) {
                    return false;
                }
                to.members.emplace_back(key, std::move(value));
            }
        } else if (from.is_array()) {
            to.type = JsonValue::Type::Array;
            for (const auto& item : from) {
                JsonValue value;
                if (!Convert(item, value)) {
                    return false;
                }
                to.items.push_back(std::move(value));
            }
        } else if (from.is_string()) {
            to.type = JsonValue::Type::String;
            to.text = from.get<std::string>();
        } else if (from.is_boolean()) {
            to.type = JsonValue::Type::Bool;
            to.boolean = from.get<bool>();
        } else if (from.is_number_integer()) {
            to.type = JsonValue::Type::Number;
            to.number = from.get<double>();
        } else if (!from.is_null()) {
            return false;
        }
        return true;
    }
};

}  // namespace farweave::test
