#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace farweave {

// One figure over time in a fixed ring of buckets, so its memory does not grow with the
// length of a run: capacity buckets of bucketLength each, the oldest overwritten by the newest.
class TrendSeries {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Kind {
        // Readings (clients connected, a rate, a duration): a bucket holds their mean; a
        // bucket without a reading is a gap.
        Level,
        // Events (debug messages): a bucket holds their number per second; a bucket without
        // events, after the first one, reads 0.
        Count,
    };

    struct Sample {
        Clock::time_point start;  // of the bucket
        double value = 0.0;
    };

    // Bytes per bucket, whatever the kind.
    static constexpr std::size_t kBucketBytes = 16;

    TrendSeries(Kind kind, std::chrono::seconds bucketLength, std::size_t capacity);

    // A reading, or a number of events, at a time. One older than the buckets kept is dropped.
    void Add(Clock::time_point at, double value);
    // The buckets of the span that ends with now's bucket, oldest first.
    std::vector<Sample> Samples(Clock::time_point now) const;
    // The value of the newest bucket that has one.
    std::optional<Sample> Latest() const;
    void Clear();

    Kind SeriesKind() const { return kind_; }
    std::chrono::seconds BucketLength() const { return bucketLength_; }
    std::size_t Capacity() const { return slots_.size(); }
    // The memory it holds, fixed when it is made.
    std::size_t MemoryBytes() const { return sizeof(*this) + slots_.capacity() * sizeof(Slot); }

  private:
    static constexpr std::int64_t kNoBucket = INT64_MIN;
    struct Slot {
        std::int64_t bucket = kNoBucket;
        float sum = 0.0f;
        std::uint32_t count = 0;
    };
    static_assert(sizeof(Slot) == kBucketBytes);

    std::int64_t BucketOf(Clock::time_point at) const;
    Clock::time_point StartOf(std::int64_t bucket) const;
    double ValueOf(const Slot& slot) const;
    std::size_t IndexOf(std::int64_t bucket) const;

    Kind kind_;
    std::chrono::seconds bucketLength_;
    std::vector<Slot> slots_;
    std::int64_t first_ = kNoBucket;
    std::int64_t newest_ = kNoBucket;
};

}  // namespace farweave
