#pragma once

#include <optional>

#include "pages/PeriodicProcessInfo.h"
#include "values/WideString.h"

namespace farweave {

// One periodic process of the broker's list, with what one refresh learnt about it.
struct PeriodicProcessRecord {
    WideString process;
    WideString path;
    std::optional<PeriodicProcessInfo> info;  // none when its request failed

    // What operations on this process address: path, a backslash, process.
    WideString FullPath() const;
};

}  // namespace farweave
