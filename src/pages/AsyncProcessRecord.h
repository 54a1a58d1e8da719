#pragma once

#include <cstdint>
#include <optional>

#include "values/DateTime.h"
#include "values/WideString.h"

namespace farweave {

// One asynchronous process as the broker reported it in one refresh. A field whose request
// failed is empty (or none); texts are kept as received, before the list removes line breaks.
struct AsyncProcessRecord {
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
