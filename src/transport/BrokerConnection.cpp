/*
 * Sends and receives broker packets piece by piece over the TCP client, and pipelines requests.
 * Pipeline keeps at most a window of requests and bytes unanswered and batches whole requests
 * until the batch reaches 64 KiB. It polls for writable and readable, and feeds received bytes to
 * a PacketAssembler that hands each complete reply to the feed in order. A framing error, timeout
 * or socket failure marks the connection broken, and later Pipeline calls then refuse it. The span
 * form wraps a fixed list in SpanFeed.
 */
#include "transport/BrokerConnection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "transport/PacketAssembler.h"
#include "transport/PacketHeader.h"

namespace farweave {

BrokerConnection::BrokerConnection(WideString host, std::int32_t port)
    : TcpClient(std::move(host), port) {}

bool BrokerConnection::SendPacket(Packet& packet) {
    // Pieces are sent until the packet's total length is covered. The last piece may be larger
    // than what remains, so it is cut to that.
    std::uint64_t remaining = packet.TotalLength();
    for (std::uint32_t i = 0; remaining > 0; ++i) {
        auto [piece, size] = packet.Piece(i);
        if (piece == nullptr) {
            // A missing first piece means nothing went out, so the stream stays in step. A missing
            // later piece leaves a partial packet on the wire, so the connection is marked broken.
            if (i > 0) {
                MarkBroken();
            }
            return false;
        }
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, remaining));
        if (SendRaw(piece, length) != length) {
            return false;
        }
        remaining -= length;
    }
    return true;
}

bool BrokerConnection::ReceivePacket(Packet& packet) {
    packet.BeginRead();
    auto [header, headerSize] = packet.Piece(0);
    if (header == nullptr || headerSize < PacketHeader::kSize ||
        ReceiveRaw(header, PacketHeader::kSize) != PacketHeader::kSize) {
        return false;
    }
    // A wrong magic or an oversized body means the bytes are not at a packet boundary, and later
    // bytes cannot be framed either, so the connection is marked broken.
    if (!packet.HasValidMagic()) {
        MarkBroken();
        return false;
    }
    std::uint32_t remaining = packet.BodyLength();
    if (remaining > kMaxBodyLength) {
        MarkBroken();
        return false;
    }
    packet.ReserveBody(remaining);
    for (std::uint32_t i = 1; remaining > 0; ++i) {
        auto [piece, size] = packet.Piece(i);
        // Body pieces start at index 1. A zero-size piece with bytes still left means the packet
        // offers no room for them, which breaks the connection rather than looping forever.
        if (piece == nullptr || size == 0) {
            MarkBroken();
            return false;
        }
        const std::uint32_t length = std::min(size, remaining);
        if (ReceiveRaw(piece, length) != length) {
            return false;
        }
        remaining -= length;
    }
    packet.BeginRead();
    return true;
}

namespace {

// A fixed list of requests as a feed.
class SpanFeed : public RequestFeed {
  public:
    SpanFeed(std::span<Packet> requests, const BrokerConnection::ReplyHandler& onReply)
        : requests_(requests), onReply_(onReply) {}

    Packet* NextRequest() override {
        return next_ < requests_.size() ? &requests_[next_++] : nullptr;
    }
    // Replies arrive in request order, so answered_ is the index of the request each reply belongs
    // to.
    void OnReply(Packet& reply) override { onReply_(answered_++, reply); }

  private:
    std::span<Packet> requests_;
    const BrokerConnection::ReplyHandler& onReply_;
    std::size_t next_ = 0;
    std::size_t answered_ = 0;
};

}  // namespace

BrokerConnection::PipelineCounts BrokerConnection::Pipeline(std::span<Packet> requests,
                                                            std::size_t depth,
                                                            const ReplyHandler& onReply) {
    // An empty list returns zero counts without checking or opening the connection.
    if (requests.empty()) {
        return {};
    }
    SpanFeed feed(requests, onReply);
    // SIZE_MAX lifts the byte limit, so only depth bounds the requests awaiting replies.
    return Pipeline(feed, PipelineWindow{depth, SIZE_MAX});
}

BrokerConnection::PipelineCounts BrokerConnection::Pipeline(RequestFeed& feed,
                                                            PipelineWindow window) {
    PipelineCounts counts;
    // A broken connection is never reused. An unconnected one is connected here, and if that fails
    // zero counts come back without marking it broken.
    if (IsBroken() || (!IsConnected() && !Connect())) {
        return counts;
    }
    // A depth of 0 is treated as 1, so requests still go out one at a time.
    const std::size_t depth = std::max<std::size_t>(window.requests, 1);
    // The sizes of the requests awaiting replies, oldest first, and their sum.
    std::deque<std::uint64_t> awaitingBytes;
    std::uint64_t bytesAwaiting = 0;
    // Requests go out in batches of whole packets; the batch is refilled when it has gone.
    constexpr std::size_t kBatchBytes = 64 * 1024;
    std::vector<std::uint8_t> outgoing;
    std::size_t outgoingSent = 0;
    std::array<std::uint8_t, 64 * 1024> incoming;
    PacketAssembler assembler;
    const std::chrono::milliseconds limit = ReplyTimeLimit();
    Clock::time_point lastProgress = Clock::now();

    auto fail = [&] {
        MarkBroken();
        return counts;
    };
    for (;;) {
        std::size_t outstanding = counts.sent - counts.answered;
        // A new batch is built only once the previous one has been sent completely.
        if (outgoingSent == outgoing.size()) {
            outgoing.clear();
            outgoingSent = 0;
            Packet* next = nullptr;
            // The byte limit is skipped when nothing is outstanding, so one request larger than
            // window.bytes still goes out. Example with depth 8, bytes 100 and 60-byte requests:
            // the first goes with 0 awaiting and the second with 60 below 100, while the third
            // waits because 120 is not below 100.
            while (outstanding < depth && (outstanding == 0 || bytesAwaiting < window.bytes) &&
                   outgoing.size() < kBatchBytes && (next = feed.NextRequest()) != nullptr) {
                Packet& request = *next;
                std::uint64_t remaining = request.TotalLength();
                awaitingBytes.push_back(remaining);
                bytesAwaiting += remaining;
                for (std::uint32_t i = 0; remaining > 0; ++i) {
                    auto [piece, size] = request.Piece(i);
                    if (piece == nullptr) {
                        // A request that cannot be written whole: nothing after it may go.
                        return fail();
                    }
                    const auto length = std::min<std::uint64_t>(size, remaining);
                    outgoing.insert(outgoing.end(), piece, piece + length);
                    remaining -= length;
                }
                // The reply clock starts when a request leaves an idle connection, so idle time
                // before it does not count against the limit.
                if (outstanding == 0) {
                    lastProgress = Clock::now();
                }
                ++counts.sent;
                ++outstanding;
                counts.mostOutstanding = std::max(counts.mostOutstanding, outstanding);
            }
        }
        // With nothing outstanding the refill could only have stopped because the feed ran out, so
        // every request has been answered.
        if (outstanding == 0 && outgoingSent == outgoing.size()) {
            return counts;
        }
        // A wait of -1 means no limit, and the poll then waits up to a day per round.
        std::chrono::milliseconds wait{-1};
        if (limit.count() > 0) {
            wait =
                std::chrono::ceil<std::chrono::milliseconds>(lastProgress + limit - Clock::now());
            // The limit counts from the last reply, or from the first send after idle, not from
            // each request. Once it is used up, the connection is broken.
            if (wait.count() <= 0) {
                return fail();
            }
        }
        Readiness ready;
        // Writability is asked for only while batch bytes remain unsent.
        const int polled = WaitReady(outgoingSent < outgoing.size(),
                                     wait.count() < 0 ? std::chrono::hours(24) : wait, ready);
        if (polled < 0 || HasError()) {
            return fail();
        }
        if (ready.writable && outgoingSent < outgoing.size()) {
            const ssize_t k =
                SendNow(outgoing.data() + outgoingSent, outgoing.size() - outgoingSent);
            // A zero-byte send counts as failure. Any other negative result sends nothing this
            // round and is tried again on the next poll.
            if (k == -1 || k == 0) {
                return fail();
            }
            if (k > 0) {
                outgoingSent += static_cast<std::size_t>(k);
            }
        }
        if (!ready.readable) {
            continue;
        }
        const ssize_t k = ReceiveNow(incoming.data(), incoming.size());
        if (k == kWouldBlock) {
            continue;
        }
        if (k <= 0) {
            return fail();
        }
        std::size_t offset = 0;
        while (offset < static_cast<std::size_t>(k)) {
            if (counts.answered == counts.sent) {
                // Bytes nobody asked for: the stream is out of step.
                return fail();
            }
            // The assembler reports how many bytes it used, so several replies in one read are
            // split out in order, and a reply spanning reads resumes next time.
            std::size_t used = 0;
            PacketAssembler::Status status = assembler.Feed(
                incoming.data() + offset, static_cast<std::size_t>(k) - offset, used);
            offset += used;
            if (status == PacketAssembler::Status::kSpoilt) {
                return fail();
            }
            if (status == PacketAssembler::Status::kPacket) {
                ++counts.answered;
                // The oldest awaiting size is released because replies come in request order. This
                // may let the next refill send more.
                bytesAwaiting -= awaitingBytes.front();
                awaitingBytes.pop_front();
                // The handler sees the assembled packet before Next moves the assembler on, and
                // each reply resets the timeout clock.
                feed.OnReply(assembler.Current());
                assembler.Next();
                lastProgress = Clock::now();
            }
        }
    }
}

}  // namespace farweave
