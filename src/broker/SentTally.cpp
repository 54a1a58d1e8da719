/*
 * Keeps running statistics over numbers in arrival order; Merge appends a later tally as if its
 * numbers had been added one by one.
 */
#include "broker/SentTally.h"

#include <algorithm>

namespace farweave {

void SentTally::Add(std::uint64_t number, std::uint32_t level) {
    // ascending turns false at the first number not above its predecessor, duplicates included.
    if (count > 0 && number <= last) {
        ascending = false;
    }
    if (count == 0) {
        first = number;
    }
    last = number;
    ++count;
    // Levels above kLevels are counted in the kLevels slot.
    ++byLevel[std::min<std::size_t>(level, kLevels)];
    sum += number;
    sumSquares += number * number;
}

void SentTally::Merge(const SentTally& later) {
    if (later.count == 0) {
        return;
    }
    if (count > 0 && later.first <= last) {
        ascending = false;
    }
    ascending = ascending && later.ascending;
    if (count == 0) {
        first = later.first;
    }
    last = later.last;
    count += later.count;
    for (std::size_t i = 0; i < byLevel.size(); ++i) {
        byLevel[i] += later.byLevel[i];
    }
    sum += later.sum;
    sumSquares += later.sumSquares;
}

}  // namespace farweave
