#pragma once

#include <span>

#include "values/WideString.h"

namespace farweave {

// The program's string table (resources/strings.def). An unknown id gives the empty text, as a
// failed resource load does.
WideString LoadString(unsigned id);

// The stored 8-bit (UTF-8) text of an id, or nullptr when the table has none.
const char* FindStringTableText(unsigned id);

// Every id in the table, ascending.
std::span<const unsigned> StringTableIds();

}  // namespace farweave
