#pragma once

#include "values/WideString.h"

namespace farweave {

// StringId::ProductName, "Keltro Farweave Broker": what "%A" stands for.
WideString ProductName();
// StringId::MonitorTitle expanded, "Keltro Farweave Broker Monitor": what "%C" stands for.
WideString MonitorTitle();

// The string-table text with every "%A" replaced by the product name, then every "%C" by the
// monitor title. "%s", "%d" and the like are left for the caller's formatting.
WideString LoadProductString(unsigned id);

// The program's own product version, a dotted text fixed at build time; empty when none could
// be read, in which case the next call tries again.
WideString GetProductVersion();

// The About dialog's two texts: the description and "Version <version>".
WideString AboutDescription();
WideString AboutVersionText();

}  // namespace farweave
