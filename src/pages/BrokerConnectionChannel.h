#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "pages/QueryPipeline.h"
#include "pages/RequestChannel.h"
#include "transport/BrokerConnection.h"

namespace farweave {

// The main connection as the pages see it.
class BrokerConnectionChannel : public RequestChannel {
  public:
    explicit BrokerConnectionChannel(BrokerConnection& connection, std::size_t depth = 1)
        : connection_(connection), depth_(depth == 0 ? 1 : depth) {}

    bool IsConnected() override { return connection_.IsConnected(); }
    // A stream out of step (a reply cut short, spoilt or too late) would hand the next request
    // an earlier request's reply; nothing more goes out on it until it is reconnected.
    bool SendPacket(Packet& packet) override {
        bool sent = !connection_.IsBroken() && connection_.SendPacket(packet);
        ++(sent ? sent_ : failures_);
        mostOutstanding_ = std::max<std::uint64_t>(mostOutstanding_, sent ? 1 : 0);
        return sent;
    }
    bool ReceivePacket(Packet& packet) override {
        bool received = connection_.ReceivePacket(packet);
        failures_ += received ? 0 : 1;
        if (received) {
            NoteAnswered();
        }
        return received;
    }
    bool Close() override { return connection_.Close(); }

    std::size_t PipelineDepth() const override { return depth_; }
    void Exchange(std::span<Packet> requests, std::uint16_t acceptedSubType,
                  const ReplyHandler& onReply) override {
        if (depth_ <= 1) {
            RequestChannel::Exchange(requests, acceptedSubType, onReply);
            return;
        }
        batch_ = requests.size();
        BrokerConnection::PipelineCounts counts =
            connection_.Pipeline(requests, depth_, [&](std::size_t index, Packet& reply) {
                NoteAnswered();
                if (reply.SubType() == acceptedSubType) {
                    onReply(index, reply);
                }
            });
        batch_ = 0;
        sent_ += counts.sent;
        failures_ += requests.size() - counts.answered;
        mostOutstanding_ = std::max<std::uint64_t>(mostOutstanding_, counts.mostOutstanding);
    }

    // Every query's first requests go out together, and the rest join as the replies that
    // bring them arrive, within a window of requests awaiting replies bounded by the pipeline
    // depth and by kWindowBytes of requests.
    std::size_t RunQueries(std::span<RefreshQuery* const> queries) override {
        if (depth_ <= 1) {
            return RequestChannel::RunQueries(queries);
        }
        QueryPipeline pipeline(queries);
        // Told of progress as replies come: requests sent so far, as the total is not known.
        class CountingFeed : public RequestFeed {
          public:
            CountingFeed(QueryPipeline& pipeline, BrokerConnectionChannel& channel)
                : pipeline_(pipeline), channel_(channel) {}
            Packet* NextRequest() override {
                Packet* next = pipeline_.NextRequest();
                channel_.batch_ += next != nullptr ? 1 : 0;
                return next;
            }
            void OnReply(Packet& reply) override {
                channel_.NoteAnswered();
                pipeline_.OnReply(reply);
            }

          private:
            QueryPipeline& pipeline_;
            BrokerConnectionChannel& channel_;
        } feed(pipeline, *this);
        BrokerConnection::PipelineCounts counts =
            connection_.Pipeline(feed, BrokerConnection::PipelineWindow{depth_, kWindowBytes});
        batch_ = 0;
        sent_ += counts.sent;
        pipeline.FailAll();
        failures_ += pipeline.Failures();
        mostOutstanding_ = std::max<std::uint64_t>(mostOutstanding_, counts.mostOutstanding);
        return pipeline.FirstFailed();
    }

    // Requests awaiting replies are bounded by their bytes, not only by their count: enough
    // for every request of a refresh of thousands of processes to go out in one round trip,
    // and little for a broker to hold.
    static constexpr std::size_t kWindowBytes = 512 * 1024;

    // What went over this channel: requests sent, and sends or receives that failed.
    std::uint64_t RequestsSent() const { return sent_; }
    std::uint64_t Failures() const { return failures_; }
    std::uint64_t MostOutstanding() const { return mostOutstanding_; }

    // Told of every reply as it arrives, on the exchanging thread: requests sent and answered.
    using Progress = std::function<void(std::uint64_t sent, std::uint64_t answered)>;
    void OnProgress(Progress progress) { progress_ = std::move(progress); }

  private:
    void NoteAnswered() {
        ++answered_;
        if (progress_) {
            progress_(sent_ + batch_, answered_);
        }
    }

    BrokerConnection& connection_;
    std::size_t depth_;
    std::uint64_t answered_ = 0;
    std::uint64_t batch_ = 0;  // requests of a pipelined exchange under way
    std::uint64_t mostOutstanding_ = 0;
    Progress progress_;
    std::uint64_t sent_ = 0;
    std::uint64_t failures_ = 0;
};

}  // namespace farweave
