// A refresh with many requests in flight on the main connection: the same rows as one question
// at a time, and faults in the middle of a full window. "Nothing lost" here: a faulted cycle
// shows no cell another request answered (each cell is its own answer or empty), and the next
// cycle shows every row again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "FaultProxy.h"
#include "TamperingProxy.h"
#include "broker/ReceivedRequest.h"
#include "transport/MessageTypes.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::FaultProxy;
using test::LoopbackProxy;
using test::Rows;
using test::Snapshot;
using test::TamperingProxy;
using Role = FaultProxy::Role;

constexpr auto kPipelinedReplyLimit = 500ms;
// The reply that sets a fault off: the n-th object reply of a wave of hundreds in flight.
constexpr int kFaultAtObjectReply = 20;

class PipelinedRefreshTest : public test::EngineFixture {
  protected:
    PipelinedRefreshTest() {
        shapeBroker_ = [](BrokerOptions& options) {
            options.world.clientCount = 20;
            options.world.periodicCount = 30;
            options.world.asyncCount = 60;
        };
    }

    struct Outcome {
        Snapshot rows;
        RefreshReport report;
    };

    // A fresh engine at the given depth with the filters toggled as asked, then one cycle.
    Outcome RunAt(std::optional<std::size_t> depth, const std::vector<int>& toggledFilters) {
        pipelineDepth_ = depth;
        StartEngine(kPipelinedReplyLimit);
        for (int filter : toggledFilters) {
            engine_->ToggleAsyncFilter(filter);
        }
        Refresh(kHangBound);
        Outcome outcome{TakeRows(), engine_->LastRefresh()};
        engine_->Shutdown();
        engine_.reset();
        return outcome;
    }

    // Each shown cell of the asynchronous page is the one shown before for that process, or
    // empty where its answer was owed when the fault struck.
    void ExpectNoCellFromAnotherAnswer(const Rows& after) {
        std::map<std::string, std::vector<std::string>> before;
        for (const auto& row : before_.async) {
            before[row[0]] = row;
        }
        for (const auto& row : after) {
            auto it = before.find(row[0]);
            ASSERT_NE(it, before.end()) << "a process nobody listed: " << row[0];
            for (std::size_t column = 1; column < row.size(); ++column) {
                if (!row[column].empty()) {
                    EXPECT_EQ(row[column], it->second[column])
                        << "process " << row[0] << ", column " << column;
                }
            }
        }
    }

    void ExpectEverythingAsBefore() {
        EXPECT_TRUE(engine_->IsConnected());
        EXPECT_TRUE(engine_->LastRefresh().answered);
        Snapshot now = TakeRows();
        EXPECT_EQ(now.clients, before_.clients);
        EXPECT_EQ(now.periodic, before_.periodic);
        EXPECT_EQ(now.async, before_.async);
        EXPECT_TRUE(host_.Boxes().empty());
    }

    static bool IsObjectRequest(const LoopbackProxy::Bytes& request) {
        return request.size() >= PacketHeader::kSize &&
               LoopbackProxy::MessageType(request) == protocol::kProcessRequest &&
               LoopbackProxy::SubType(request) == protocol::kAsyncObject;
    }
};

TEST_F(PipelinedRefreshTest, OneAtATimeAndAWholeWindowShowTheSameRowsFromTheSameRequests) {
    StartBroker();
    // All four state filters on; then Complete and Error off, so hidden processes must get no
    // request after their state in either mode.
    for (const std::vector<int>& toggled : {std::vector<int>{}, std::vector<int>{2, 3}}) {
        SCOPED_TRACE(toggled.size());
        Outcome single = RunAt(1, toggled);
        Outcome window = RunAt(std::nullopt, toggled);
        EXPECT_TRUE(single.report.answered);
        EXPECT_TRUE(window.report.answered);
        EXPECT_EQ(window.rows.clients, single.rows.clients);
        EXPECT_EQ(window.rows.periodic, single.rows.periodic);
        EXPECT_EQ(window.rows.async, single.rows.async);
        EXPECT_EQ(window.report.requests, single.report.requests);
        EXPECT_EQ(single.report.mostOutstanding, 1u);
        // At least every state request of the sixty processes went out together.
        EXPECT_GE(window.report.mostOutstanding, 60u);
    }
}

// The three lists go out together before anything else, and the asynchronous fields of three
// hundred processes (1,800 requests) are not held back by a count of 1,024: what a refresh
// needs is three round trips, whatever the world's size.
TEST_F(PipelinedRefreshTest, TheListsShareTheFirstRoundTripAndAWholeWaveGoesOutAtOnce) {
    shapeBroker_ = [inner = shapeBroker_](BrokerOptions& options) {
        inner(options);
        options.world.asyncCount = 300;
        options.recordRequests = true;
    };
    StartBroker();
    Outcome single = RunAt(1, {});
    pipelineDepth_ = std::nullopt;
    StartEngine(kPipelinedReplyLimit);
    // Replies late enough that every request a wave brings is out before its first answer.
    broker_->SetReplyLatency(100);
    broker_->ClearReceivedRequests();
    Refresh(kHangBound);
    const RefreshReport report = engine_->LastRefresh();
    EXPECT_TRUE(report.answered);
    EXPECT_EQ(report.requests, single.report.requests);
    EXPECT_GT(report.mostOutstanding, 1024u);

    std::vector<std::pair<std::uint16_t, std::uint16_t>> kinds;
    for (const ReceivedRequest& request : broker_->ReceivedRequests()) {
        if (!request.greeting && request.session == engine_->ClientId()) {
            kinds.emplace_back(LoopbackProxy::MessageType(request.bytes),
                               LoopbackProxy::SubType(request.bytes));
        }
    }
    ASSERT_GT(kinds.size(), 4u);
    using Kind = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(kinds[0], Kind(protocol::kClientListRequest, 0));
    EXPECT_EQ(kinds[1], Kind(protocol::kProcessRequest, protocol::kPeriodicList));
    EXPECT_EQ(kinds[2], Kind(protocol::kProcessRequest, protocol::kAsyncIdList));
    EXPECT_EQ(kinds.size(), report.requests);

    Snapshot rows = TakeRows();
    EXPECT_EQ(rows.clients, single.rows.clients);
    EXPECT_EQ(rows.periodic, single.rows.periodic);
    EXPECT_EQ(rows.async, single.rows.async);
}

struct WindowFault {
    const char* name;
    FaultProxy::Kind kind;
};

class PipelinedFaultTest : public PipelinedRefreshTest,
                           public ::testing::WithParamInterface<WindowFault> {};

TEST_P(PipelinedFaultTest, OwedAnswersAreEmptyAndTheNextCycleHasEverything) {
    StartBroker();
    auto& proxy = AddProxy<FaultProxy>();
    StartEngine(kPipelinedReplyLimit);
    const std::int32_t session = engine_->ClientId();
    auto seen = std::make_shared<std::atomic<int>>(0);
    proxy.Arm(FaultProxy::Stream::Main,
              {GetParam().kind, 0ms, 0,
               [seen](Role role, const LoopbackProxy::Bytes& request, const LoopbackProxy::Bytes&) {
                   return role == Role::Reply && IsObjectRequest(request) &&
                          ++*seen == kFaultAtObjectReply;
               }});
    Refresh(kHangBound);
    EXPECT_EQ(proxy.Fired(FaultProxy::Stream::Main), 1);
    EXPECT_FALSE(engine_->LastRefresh().answered);
    ExpectNoCellFromAnotherAnswer(test::AllRows(engine_->Async()));

    Refresh(kHangBound);
    EXPECT_NE(engine_->ClientId(), session);
    ExpectEverythingAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    MidWindow, PipelinedFaultTest,
    ::testing::Values(WindowFault{"BrokerClosesAfterSomeReplies", FaultProxy::Kind::CloseMidFrame},
                      WindowFault{"ResetHalfWayThroughAReply", FaultProxy::Kind::ResetMidFrame},
                      WindowFault{"TimeLimitRunsOut", FaultProxy::Kind::StallAfterHeader},
                      WindowFault{"LinkGoesSilent", FaultProxy::Kind::HalfOpen}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelinedRefreshTest, ASpoiltReplyMidWindowBreaksTheStreamAndNothingAfterItIsShown) {
    StartBroker();
    auto& proxy = AddProxy<TamperingProxy>();
    StartEngine(kPipelinedReplyLimit);
    const std::int32_t session = engine_->ClientId();
    auto seen = std::make_shared<std::atomic<int>>(0);
    proxy.SetTamper(
        [seen](Role role, const LoopbackProxy::Bytes& request, LoopbackProxy::Bytes& packet) {
            if (role == Role::Reply && IsObjectRequest(request) && ++*seen == kFaultAtObjectReply) {
                packet[0] = 'X';  // the magic
            }
        });
    Refresh(kHangBound);
    EXPECT_FALSE(engine_->LastRefresh().answered);
    ExpectNoCellFromAnotherAnswer(test::AllRows(engine_->Async()));
    proxy.SetTamper({});
    Refresh(kHangBound);
    EXPECT_NE(engine_->ClientId(), session);
    ExpectEverythingAsBefore();
}

TEST_F(PipelinedRefreshTest, AReplyOfAnotherKindMidWindowEmptiesOnlyItsOwnCell) {
    StartBroker();
    auto& proxy = AddProxy<TamperingProxy>();
    StartEngine(kPipelinedReplyLimit);
    const std::int32_t session = engine_->ClientId();
    auto seen = std::make_shared<std::atomic<int>>(0);
    proxy.SetTamper(
        [seen](Role role, const LoopbackProxy::Bytes& request, LoopbackProxy::Bytes& packet) {
            if (role == Role::Reply && IsObjectRequest(request) && ++*seen == kFaultAtObjectReply) {
                packet[PacketHeader::kSubTypeOffset] ^= 0x40;  // not the accepted subType
            }
        });
    Refresh(kHangBound);
    // The stream is in step: the session goes on, and one object cell is empty.
    EXPECT_EQ(engine_->ClientId(), session);
    EXPECT_TRUE(engine_->IsConnected());
    Rows after = test::AllRows(engine_->Async());
    ExpectNoCellFromAnotherAnswer(after);
    ASSERT_EQ(after.size(), before_.async.size());
    int differing = 0;
    for (std::size_t row = 0; row < after.size(); ++row) {
        differing += after[row] != before_.async[row] ? 1 : 0;
    }
    EXPECT_EQ(differing, 1);
}

TEST_F(PipelinedRefreshTest, ABrokerThatReadsOnlyOnceItsRepliesHaveGoneOutGetsEveryRequest) {
    // The simulator stops reading a connection while any of its replies wait to go out.
    shapeBroker_ = [inner = shapeBroker_](BrokerOptions& options) {
        inner(options);
        options.replyBackpressureLimit = 1;
    };
    StartBroker();
    StartEngine(kPipelinedReplyLimit);
    Refresh(kHangBound);
    ExpectEverythingAsBefore();
    EXPECT_GT(engine_->LastRefresh().mostOutstanding, 1u);
}

TEST_F(PipelinedRefreshTest, ALongRefreshReportsItsProgressAndItsEnd) {
    StartBroker();
    StartEngine(std::chrono::milliseconds(5000));
    // One at a time over a slow link: a refresh of several hundred requests that takes seconds.
    broker_->SetReplyLatency(3);
    engine_->Shutdown();
    engine_.reset();
    pipelineDepth_ = 1;
    StartEngine(std::chrono::milliseconds(5000));
    const std::size_t shownAtStart = host_.Progress().size();
    Refresh(kHangBound * 3);
    auto progress = host_.Progress();
    ASSERT_GT(progress.size(), shownAtStart + 2);
    std::uint64_t answered = 0;
    for (std::size_t i = shownAtStart; i + 1 < progress.size(); ++i) {
        EXPECT_GE(progress[i].first, answered);
        EXPECT_LE(progress[i].first, progress[i].second);
        answered = progress[i].first;
    }
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    // A quick refresh shows none.
    broker_->SetReplyLatency(0);
    const std::size_t before = host_.Progress().size();
    Refresh(kHangBound);
    // Only a refresh shorter than the noticeable 300 ms is quick (not so under a sanitizer).
    if (engine_->LastRefresh().duration < std::chrono::milliseconds(300)) {
        EXPECT_EQ(host_.Progress().size(), before);
    }
}

}  // namespace
}  // namespace farweave
