#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "values/DateTime.h"
#include "values/WideString.h"

namespace farweave {

// One asynchronous process as the broker reported it in one refresh. A field whose request
// failed is empty (or none); texts are kept as received, before the list removes line breaks.
struct AsyncProcessRecord {
    // Counts by state keep 0-4 as the broker numbers them, then one slot for a state that did
    // not arrive or lies outside them.
    static constexpr std::size_t kStateSlots = 6;
    static constexpr std::size_t StateSlot(std::optional<std::int32_t> state) {
        constexpr std::size_t kOther = kStateSlots - 1;
        return state && *state >= 0 && static_cast<std::size_t>(*state) < kOther
                   ? static_cast<std::size_t>(*state)
                   : kOther;
    }

    WideString idText;  // as the broker's list spells it
    std::int32_t id = 0;
    std::optional<std::int32_t> state;
    WideString object;
    WideString operation;
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    WideString returnValue;
    WideString message;
};

}  // namespace farweave
