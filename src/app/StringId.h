#pragma once

namespace farweave {

// The ids of the string table by name, generated from resources/strings.def:
// StringId::RefreshingClientList is 1215. They convert to the unsigned ids that LoadString and
// the hosts take, so the number of a text is written in the table and nowhere else.
struct StringId {
    enum Id : unsigned {
#define FARWEAVE_STRING(id, name, text) name = id,
#include "resources/strings.def"
#undef FARWEAVE_STRING
    };
};

}  // namespace farweave
