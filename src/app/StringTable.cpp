/*
 * Builds a table from the entries of resources/strings.def at compile time, sorted by id, and
 * rejects duplicate ids at compile time. Lookups are answered by binary search over this table.
 * kIds lists the same ids in the same ascending order.
 */
#include "app/StringTable.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace farweave {

namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

constexpr StringEntry kUnsorted[] = {
#define FARWEAVE_STRING(id, name, text) {id, text},
#include "resources/strings.def"
#undef FARWEAVE_STRING
};

constexpr std::size_t kCount = sizeof(kUnsorted) / sizeof(kUnsorted[0]);

// Sorting here needs std::sort to be usable in constant expressions, as it is in C++20.
constexpr std::array<StringEntry, kCount> Sorted() {
    std::array<StringEntry, kCount> entries{};
    for (std::size_t i = 0; i < kCount; ++i) {
        entries[i] = kUnsorted[i];
    }
    std::sort(entries.begin(), entries.end(),
              [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    return entries;
}

constexpr std::array<StringEntry, kCount> kTable = Sorted();

constexpr bool IdsAreUnique() {
    for (std::size_t i = 1; i < kCount; ++i) {
        if (kTable[i - 1].id == kTable[i].id) {
            return false;
        }
    }
    return true;
}
// A duplicate id stops the build, so each id has exactly one text.
static_assert(IdsAreUnique(), "an id appears twice in resources/strings.def");

constexpr std::array<unsigned, kCount> Ids() {
    std::array<unsigned, kCount> ids{};
    for (std::size_t i = 0; i < kCount; ++i) {
        ids[i] = kTable[i].id;
    }
    return ids;
}

constexpr std::array<unsigned, kCount> kIds = Ids();

}  // namespace

const char* FindStringTableText(unsigned id) {
    // lower_bound finds the first entry not below id; the equality check turns a hit on the next
    // larger id into nullptr.
    auto it = std::lower_bound(kTable.begin(), kTable.end(), id,
                               [](const StringEntry& e, unsigned key) { return e.id < key; });
    return (it != kTable.end() && it->id == id) ? it->text : nullptr;
}

WideString LoadString(unsigned id) {
    const char* text = FindStringTableText(id);
    return text == nullptr ? WideString() : WideString::FromResourceText(text);
}

std::span<const unsigned> StringTableIds() {
    // The span views a static array, so it stays valid for the whole program.
    return kIds;
}

}  // namespace farweave
