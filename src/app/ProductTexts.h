#pragma once

#include "values/WideString.h"

namespace farweave {

// Ids of the string table that carry the product's identity.
constexpr unsigned kProductNameId = 1;
constexpr unsigned kMonitorTitleId = 1050;
constexpr unsigned kAboutDescriptionId = 1234;
constexpr unsigned kCommandLineHelpId = 1242;
constexpr unsigned kCommandLineHelpCaptionId = 1243;
constexpr unsigned kAboutVersionId = 1248;

// String 1, "Keltro Farweave Broker": what "%A" stands for.
WideString ProductName();
// String 1050 expanded, "Keltro Farweave Broker Monitor": what "%C" stands for.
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
