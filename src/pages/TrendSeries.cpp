/*
 * Keeps a figure as a ring of time buckets. Add turns a time into a bucket number by floor
 * division of clock ticks, turns that number into a slot by taking it modulo the capacity, and
 * adds to the slot's sum and count. Samples and Latest read the slots back, using a slot only
 * while it still holds the bucket asked for. first_ and newest_ bound the buckets that have
 * received data since the last Clear.
 */
#include "pages/TrendSeries.h"

#include <algorithm>

namespace farweave {

TrendSeries::TrendSeries(Kind kind, std::chrono::seconds bucketLength, std::size_t capacity)
    : kind_(kind),
      bucketLength_(std::max(bucketLength, std::chrono::seconds(1))),
      slots_(std::max<std::size_t>(capacity, 1)) {}

std::int64_t TrendSeries::BucketOf(Clock::time_point at) const {
    const auto length = std::chrono::duration_cast<Clock::duration>(bucketLength_).count();
    // With a length of 10 ticks, tick -1 gives -((1 + 9) / 10) = -1 and tick 9 gives 0.
    const auto ticks = at.time_since_epoch().count();
    // Rounds down for times before the clock's epoch too.
    return ticks >= 0 ? ticks / length : -((-ticks + length - 1) / length);
}

TrendSeries::Clock::time_point TrendSeries::StartOf(std::int64_t bucket) const {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(bucketLength_) * bucket);
}

std::size_t TrendSeries::IndexOf(std::int64_t bucket) const {
    const auto size = static_cast<std::int64_t>(slots_.size());
    // The second modulo keeps negative buckets in range: bucket -1 in a ring of 4 gives (-1 + 4) %
    // 4 = 3.
    return static_cast<std::size_t>(((bucket % size) + size) % size);
}

double TrendSeries::ValueOf(const Slot& slot) const {
    if (kind_ == Kind::Count) {
        return static_cast<double>(slot.sum) / static_cast<double>(bucketLength_.count());
    }
    return slot.count == 0 ? 0.0 : static_cast<double>(slot.sum) / slot.count;
}

void TrendSeries::Add(Clock::time_point at, double value) {
    const std::int64_t bucket = BucketOf(at);
    const auto size = static_cast<std::int64_t>(slots_.size());
    // With 4 slots and newest bucket 10, bucket 6 or older is dropped, since bucket 6 would land
    // in bucket 10's slot.
    if (newest_ != kNoBucket && bucket <= newest_ - size) {
        return;
    }
    // Two buckets share a slot only when they lie a whole ring apart, so a slot that holds
    // an older bucket holds one that has left the span.
    Slot& slot = slots_[IndexOf(bucket)];
    // The slot already holds a newer bucket, so this reading lies outside the span and is dropped.
    if (slot.bucket > bucket) {
        return;
    }
    if (slot.bucket != bucket) {
        slot = Slot{bucket, 0.0f, 0};
    }
    slot.sum += static_cast<float>(value);
    ++slot.count;
    newest_ = std::max(newest_, bucket);
    first_ = first_ == kNoBucket ? bucket : std::min(first_, bucket);
}

std::vector<TrendSeries::Sample> TrendSeries::Samples(Clock::time_point now) const {
    std::vector<Sample> samples;
    if (newest_ == kNoBucket) {
        return samples;
    }
    const auto size = static_cast<std::int64_t>(slots_.size());
    const std::int64_t last = BucketOf(now);
    const std::int64_t begin = std::max(last - size + 1, first_);
    for (std::int64_t bucket = begin; bucket <= last; ++bucket) {
        const Slot& slot = slots_[IndexOf(bucket)];
        if (slot.bucket == bucket) {
            samples.push_back({StartOf(bucket), ValueOf(slot)});
        } else if (kind_ == Kind::Count) {
            samples.push_back({StartOf(bucket), 0.0});
        }
    }
    return samples;
}

std::optional<TrendSeries::Sample> TrendSeries::Latest() const {
    if (newest_ == kNoBucket) {
        return std::nullopt;
    }
    return Sample{StartOf(newest_), ValueOf(slots_[IndexOf(newest_)])};
}

void TrendSeries::Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    first_ = kNoBucket;
    newest_ = kNoBucket;
}

}  // namespace farweave
