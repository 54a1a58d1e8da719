/*
 * Tests a time series that sorts readings into a fixed ring of buckets of equal width, and
 * ActivityTrends, which routes refresh figures and debug-message counts into many such series. A
 * Level bucket holds the mean of its readings, and Samples leaves out empty Level buckets. A Count
 * bucket holds events per second, and an empty Count bucket reads zero. Samples(now) covers only
 * the last capacity buckets ending at now. Readings older than that span are dropped. Memory is
 * set at construction and does not change as readings are added.
 */
#include "pages/TrendSeries.h"

#include <gtest/gtest.h>

#include <vector>

#include "pages/ActivityTrends.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using Clock = TrendSeries::Clock;
using Kind = TrendSeries::Kind;

const Clock::time_point kT0{1000s};

std::vector<double> Values(const std::vector<TrendSeries::Sample>& samples) {
    std::vector<double> values;
    for (const auto& sample : samples) {
        values.push_back(sample.value);
    }
    return values;
}

TEST(TrendSeriesTest, ALevelBucketHoldsTheMeanOfItsReadingsAndGapsStayGaps) {
    // Five-second buckets: the readings 10 and 20 in the bucket at kT0 average to 15. The buckets
    // at kT0+5s and kT0+10s get nothing and are not reported.
    TrendSeries series(Kind::Level, 5s, 10);
    series.Add(kT0, 10.0);
    series.Add(kT0 + 4s, 20.0);  // same bucket
    series.Add(kT0 + 15s, 7.0);  // two empty buckets before it
    auto samples = series.Samples(kT0 + 15s);
    EXPECT_EQ(Values(samples), (std::vector<double>{15.0, 7.0}));
    EXPECT_EQ(samples[0].start, kT0);
    EXPECT_EQ(samples[1].start, kT0 + 15s);
    EXPECT_EQ(series.Latest()->value, 7.0);
}

TEST(TrendSeriesTest, ACountBucketGivesEventsPerSecondAndZeroWhenNoneCame) {
    // Before any reading there is nothing to report. Here 6 + 4 events in the kT0 bucket give 10 /
    // 5 s = 2.0, and the single event at kT0+10s gives 0.2. The empty buckets up to kT0+20s read
    // 0.
    TrendSeries series(Kind::Count, 5s, 10);
    EXPECT_TRUE(series.Samples(kT0).empty());
    series.Add(kT0 + 1s, 6.0);
    series.Add(kT0 + 2s, 4.0);
    series.Add(kT0 + 10s, 1.0);
    EXPECT_EQ(Values(series.Samples(kT0 + 20s)), (std::vector<double>{2.0, 0.0, 0.2, 0.0, 0.0}));
}

TEST(TrendSeriesTest, OnlyTheLastCapacityBucketsAreKeptAndLateReadingsFindTheirBucket) {
    // Four one-second buckets, so at kT0+9s only the buckets for seconds 6 to 9 remain.
    TrendSeries series(Kind::Level, 1s, 4);
    for (int second = 0; second < 10; ++second) {
        series.Add(kT0 + std::chrono::seconds(second), second);
    }
    EXPECT_EQ(Values(series.Samples(kT0 + 9s)), (std::vector<double>{6.0, 7.0, 8.0, 9.0}));
    // Bucket 7 now holds the readings 7 and 9, whose mean is 8.
    series.Add(kT0 + 7s, 9.0);   // late, still in the span: joins its bucket
    series.Add(kT0 + 5s, 99.0);  // older than the span: dropped, overwrites nothing
    EXPECT_EQ(Values(series.Samples(kT0 + 9s)), (std::vector<double>{6.0, 8.0, 8.0, 9.0}));
    // Later on, the span moves past what was recorded.
    EXPECT_EQ(Values(series.Samples(kT0 + 11s)), (std::vector<double>{8.0, 9.0}));
    EXPECT_TRUE(series.Samples(kT0 + 100s).empty());
    series.Clear();
    EXPECT_FALSE(series.Latest());
}

TEST(TrendSeriesTest, MemoryDoesNotGrowWithTheLengthOfTheRun) {
    // Three hours of one-second readings pass through a ring of 3600 buckets. The size must not
    // change, and exactly the last 3600 buckets are reported.
    TrendSeries series(Kind::Count, 1s, 3600);
    const std::size_t before = series.MemoryBytes();
    for (int second = 0; second < 3 * 3600; ++second) {
        series.Add(kT0 + std::chrono::seconds(second), 1.0);
    }
    EXPECT_EQ(series.MemoryBytes(), before);
    EXPECT_EQ(series.Samples(kT0 + 3s * 3600).size(), 3600u);
}

TEST(ActivityTrendsTest, RefreshFiguresAndDebugMessagesGoToTheirSeries) {
    ActivityTrends trends;
    ActivityTrends::RefreshFigures first;
    first.clientsConnected = 12;
    // Indexed by state: index 2 holds 2 and index 5 holds 4, which AsyncStateSeries(2) and
    // AsyncStateSeries(5) report below.
    first.asyncByState = {0, 1, 2, 3, 0, 4};
    first.refreshTime = 250ms;
    trends.RecordRefresh(kT0, first);
    // Rates need two refreshes: none drawn yet.
    EXPECT_FALSE(trends.Of(ActivityTrends::kBytesReadPerSecond).Latest());

    ActivityTrends::RefreshFigures second = first;
    second.rates.clientsWithRate = 12;
    second.rates.sum.bytesReadPerSecond = 1500.0;
    second.rates.sum.bytesWrittenPerSecond = 300.0;
    trends.RecordRefresh(kT0 + 5s, second);
    EXPECT_EQ(trends.Of(ActivityTrends::kClientsConnected).Latest()->value, 12.0);
    EXPECT_EQ(trends.Of(ActivityTrends::kBytesReadPerSecond).Latest()->value, 1500.0);
    EXPECT_EQ(trends.Of(ActivityTrends::kBytesWrittenPerSecond).Latest()->value, 300.0);
    // 250 ms is stored as 0.25 s.
    EXPECT_DOUBLE_EQ(trends.Of(ActivityTrends::kRefreshSeconds).Latest()->value, 0.25);
    EXPECT_EQ(trends.Of(ActivityTrends::AsyncStateSeries(2)).Latest()->value, 2.0);
    EXPECT_EQ(trends.Of(ActivityTrends::AsyncStateSeries(5)).Latest()->value, 4.0);

    // Level 3 with a count of 4, then levels 42 and 5 with the default count. Both of the latter
    // land in the series that DebugLevelSeries(99) names, so it reads 2. Level 0 was never
    // recorded and has no latest value.
    trends.RecordDebugMessages(kT0, 3, 4);
    trends.RecordDebugMessages(kT0, 42);  // any other level
    trends.RecordDebugMessages(kT0, 5);
    EXPECT_EQ(trends.Of(ActivityTrends::DebugLevelSeries(3)).Latest()->value, 4.0);
    EXPECT_EQ(trends.Of(ActivityTrends::DebugLevelSeries(99)).Latest()->value, 2.0);
    EXPECT_FALSE(trends.Of(ActivityTrends::DebugLevelSeries(0)).Latest());
}

TEST(ActivityTrendsTest, AnHourOfTrendsTakesUnderHalfAMegabyteForAnyLengthOfRun) {
    // 6 debug series of 3600 one-second buckets and 10 refresh series of 720 five-second
    // buckets, 16 bytes a bucket: 460,800 bytes and a little bookkeeping.
    ActivityTrends trends;
    const std::size_t bytes = trends.MemoryBytes();
    EXPECT_GE(bytes, 460800u);
    EXPECT_LT(bytes, 470000u);
    ActivityTrends::RefreshFigures figures;
    // Two hours: every second a debug message at a level cycling 0 to 5, and a refresh every fifth
    // second. This fills every series past its capacity.
    for (int second = 0; second < 2 * 3600; ++second) {
        const Clock::time_point at = kT0 + std::chrono::seconds(second);
        trends.RecordDebugMessages(at, static_cast<std::uint32_t>(second % 6));
        if (second % 5 == 0) {
            trends.RecordRefresh(at, figures);
        }
    }
    EXPECT_EQ(trends.MemoryBytes(), bytes);
}

}  // namespace
}  // namespace farweave
