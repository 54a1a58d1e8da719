/*
 * Runs BrokerConnection's request pipelining against a local TCP peer, played by a broker thread
 * that reads frames with ReadRequest and answers with Reply. Each request carries its own index in
 * its first four body bytes, and each reply echoes that index, so callbacks and feeds can check
 * which request a reply was matched to. The tests cover a count window, a byte window fed by
 * replies that release further requests, and traffic large enough to fill the socket buffers both
 * ways. They also cover broken-stream endings, after which the connection must send nothing more.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "TcpTestServer.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"
#include "transport/Packet.h"
#include "transport/PacketHeader.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::HeaderBytes;
using test::TcpTestServer;
using Bytes = std::vector<std::uint8_t>;

// Each body starts with the request's index as a 32-bit value, and 0xAB filler brings the body to
// bodyBytes when that exceeds 4; for 100 that is 4 index bytes plus 96 filler bytes.
std::vector<Packet> Requests(std::size_t n, std::size_t bodyBytes = 4) {
    std::vector<Packet> requests;
    for (std::size_t i = 0; i < n; ++i) {
        Packet request(51, 7);
        WriteInt32(request, static_cast<std::int32_t>(i));
        Bytes filler(bodyBytes > 4 ? bodyBytes - 4 : 0, 0xAB);
        request.Write(filler.data(), static_cast<std::uint32_t>(filler.size()));
        requests.push_back(std::move(request));
    }
    return requests;
}

// A reply whose body starts with the index it answers.
Bytes Reply(std::uint32_t index, std::size_t bodyBytes = 4) {
    // The index bytes follow the header least significant first, so index 258 becomes 02 01 00 00.
    Bytes bytes = HeaderBytes("DURO", 0, static_cast<std::uint32_t>(bodyBytes), 51, 8);
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(index >> (8 * i)));
    }
    bytes.resize(PacketHeader::kSize + bodyBytes, 0xCD);
    return bytes;
}

// Reads one whole request off the connection; its index, or -1 when the stream ended.
std::int64_t ReadRequest(int connection) {
    Bytes header = TcpTestServer::Read(connection, PacketHeader::kSize);
    if (header.size() != PacketHeader::kSize) {
        return -1;
    }
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        // The body length is a little-endian 32-bit field at kBodyLengthOffset, so bytes 04 00 00
        // 00 give 4.
        length |= std::uint32_t{header[PacketHeader::kBodyLengthOffset + i]} << (8 * i);
    }
    Bytes body = TcpTestServer::Read(connection, length);
    // A body too short to hold an index counts as a failed read.
    if (body.size() != length || length < 4) {
        return -1;
    }
    // The result is widened to 64 bits so that -1 stays distinct from every 32-bit index.
    return std::int64_t{body[0]} | std::int64_t{body[1]} << 8 | std::int64_t{body[2]} << 16 |
           std::int64_t{body[3]} << 24;
}

std::uint32_t IndexIn(Packet& reply) {
    return static_cast<std::uint32_t>(ReadInt32(reply));
}

class PipelineTest : public ::testing::Test {
  protected:
    void Connect(std::chrono::milliseconds limit = 5s) {
        // The limit is set before connecting; the ending tests pass 400 ms so a silent broker ends
        // the pipeline quickly instead of after the 5 s default.
        connection_.SetReplyTimeLimit(limit);
        ASSERT_TRUE(connection_.Connect());
        peer_ = server_.Accept();
        ASSERT_GE(peer_, 0);
    }
    void TearDown() override {
        // Destroying a still-joinable std::thread calls std::terminate, so the broker is joined
        // even when an assertion ended the test early.
        if (broker_.joinable()) {
            broker_.join();
        }
    }

    TcpTestServer server_;
    // server_ is declared earlier and so is constructed first, so its Port() is ready when
    // connection_ is initialised.
    BrokerConnection connection_{WideString(u"127.0.0.1"), server_.Port()};
    int peer_ = -1;
    std::thread broker_;
};

TEST_F(PipelineTest, AWholeWindowIsInFlightAndRepliesMatchTheirRequestsInOrder) {
    Connect();
    constexpr std::size_t kRequests = 300;
    // The broker reads every request before it answers any: only a client that keeps them all
    // in flight gets an answer at all.
    broker_ = std::thread([this] {
        std::vector<std::int64_t> seen;
        for (std::size_t i = 0; i < kRequests; ++i) {
            seen.push_back(ReadRequest(peer_));
        }
        Bytes replies;
        for (std::int64_t index : seen) {
            Bytes reply = Reply(static_cast<std::uint32_t>(index));
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        TcpTestServer::SendAll(peer_, replies);
    });
    std::vector<Packet> requests = Requests(kRequests);
    std::vector<std::uint32_t> answers;
    std::vector<std::size_t> order;
    // The window of 1024 exceeds the 300 requests, so all of them may be outstanding; the callback
    // records both the index it is handed and the index echoed in the reply.
    auto counts = connection_.Pipeline(requests, 1024, [&](std::size_t index, Packet& reply) {
        order.push_back(index);
        answers.push_back(IndexIn(reply));
    });
    EXPECT_EQ(counts.sent, kRequests);
    EXPECT_EQ(counts.answered, kRequests);
    // Reaching 300 shows that every request was sent before any reply came, the only way this
    // broker ever answers.
    EXPECT_EQ(counts.mostOutstanding, kRequests);
    ASSERT_EQ(answers.size(), kRequests);
    for (std::size_t i = 0; i < kRequests; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(answers[i], i);
    }
    EXPECT_FALSE(connection_.IsBroken());
}

TEST_F(PipelineTest, TheWindowBoundsTheRequestsAwaitingReplies) {
    Connect();
    constexpr std::size_t kRequests = 40;
    // This broker answers each request before reading the next, so the client's attempts to send
    // ahead meet the window of 3.
    broker_ = std::thread([this] {
        for (std::size_t i = 0; i < kRequests; ++i) {
            std::int64_t index = ReadRequest(peer_);
            TcpTestServer::SendAll(peer_, Reply(static_cast<std::uint32_t>(index)));
        }
    });
    std::vector<Packet> requests = Requests(kRequests);
    std::size_t answered = 0;
    auto counts = connection_.Pipeline(requests, 3, [&](std::size_t, Packet&) { ++answered; });
    EXPECT_EQ(answered, kRequests);
    EXPECT_LE(counts.mostOutstanding, 3u);
}

// Requests that replies bring: the first alone, then each reply to request i brings requests
// 2i+1 and 2i+2, as a refresh's lists bring their processes' requests.
class GrowingFeed : public RequestFeed {
  public:
    GrowingFeed(std::size_t total, std::size_t bodyBytes) : total_(total), bodyBytes_(bodyBytes) {
        Release(1);
    }
    // Returning nullptr once every released request is handed out pauses sending until OnReply
    // releases more.
    Packet* NextRequest() override {
        if (next_ == released_) {
            return nullptr;
        }
        // Builds next_+1 requests and keeps the last one, whose body starts with next_; current_
        // is overwritten on each call, so the returned pointer holds only until the next call.
        current_ = Requests(next_ + 1, bodyBytes_).back();
        ++next_;
        return &current_;
    }
    void OnReply(Packet& reply) override {
        const std::uint32_t index = IndexIn(reply);
        answers.push_back(index);
        // The reply to request 0 releases up to 3, which adds requests 1 and 2.
        Release(2 * std::size_t{index} + 3);
    }

    std::vector<std::uint32_t> answers;

  private:
    // The released count only grows and is capped at total_.
    void Release(std::size_t upTo) { released_ = std::max(released_, std::min(upTo, total_)); }

    std::size_t total_;
    std::size_t bodyBytes_;
    std::size_t released_ = 0;
    std::size_t next_ = 0;
    Packet current_;
};

TEST_F(PipelineTest, AFeedsRepliesBringItsNextRequestsWithinAWindowOfBytes) {
    Connect();
    // 63 requests make six full levels: the reply to 30 releases the last two, 61 and 62, and
    // later replies ask for more than 63 and are capped.
    constexpr std::size_t kRequests = 63;
    constexpr std::size_t kBodyBytes = 100;
    broker_ = std::thread([this] {
        for (std::size_t i = 0; i < kRequests; ++i) {
            std::int64_t index = ReadRequest(peer_);
            TcpTestServer::SendAll(peer_, Reply(static_cast<std::uint32_t>(index)));
        }
    });
    GrowingFeed feed(kRequests, kBodyBytes);
    // Room for four requests' bytes, whatever their count.
    auto counts = connection_.Pipeline(feed, {SIZE_MAX, 4 * (PacketHeader::kSize + kBodyBytes)});
    EXPECT_EQ(counts.sent, kRequests);
    EXPECT_EQ(counts.answered, kRequests);
    // More than one outstanding shows that released requests went out ahead of replies; four is
    // the most, because each request takes PacketHeader::kSize plus 100 bytes of the window.
    EXPECT_GT(counts.mostOutstanding, 1u);
    EXPECT_LE(counts.mostOutstanding, 4u);
    ASSERT_EQ(feed.answers.size(), kRequests);
    for (std::size_t i = 0; i < kRequests; ++i) {
        EXPECT_EQ(feed.answers[i], i);
    }
    EXPECT_FALSE(connection_.IsBroken());
}

TEST_F(PipelineTest, APeerThatStopsReadingUntilItsReplyIsTakenCannotDeadlockIt) {
    Connect();
    // Large requests and larger replies: more than the socket buffers hold either way, so a
    // client that only reads once it has sent everything would block in its send while the
    // broker blocks in its own.
    constexpr std::size_t kRequests = 64;
    constexpr std::size_t kRequestBytes = 128 * 1024;
    constexpr std::size_t kReplyBytes = 1024 * 1024;
    broker_ = std::thread([this] {
        for (std::size_t i = 0; i < kRequests; ++i) {
            std::int64_t index = ReadRequest(peer_);
            // Returning on a failed read or send keeps the broker from blocking forever, so
            // TearDown's join can finish.
            if (index < 0 || !TcpTestServer::SendAll(
                                 peer_, Reply(static_cast<std::uint32_t>(index), kReplyBytes))) {
                return;
            }
        }
    });
    std::vector<Packet> requests = Requests(kRequests, kRequestBytes);
    std::size_t answered = 0;
    auto counts = connection_.Pipeline(requests, 1024, [&](std::size_t index, Packet& reply) {
        EXPECT_EQ(IndexIn(reply), index);
        EXPECT_EQ(reply.BodyLength(), kReplyBytes);
        ++answered;
    });
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(counts.answered, kRequests);
    EXPECT_FALSE(connection_.IsBroken());
}

// What the broker does after answering the first k of the requests.
enum class Ending { Close, BadMagic, HalfReplyThenSilence, ExtraPacket };

// name becomes the instantiation's name, and answeredBefore is k, the number of requests answered
// correctly before the ending.
struct EndingCase {
    const char* name;
    Ending ending;
    std::size_t answeredBefore;
};

class PipelineEndingTest : public PipelineTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(PipelineEndingTest, RequestsNotAnsweredByThenFailAndTheStreamIsBroken) {
    const EndingCase& c = GetParam();
    Connect(400ms);
    constexpr std::size_t kRequests = 20;
    const std::size_t k = c.answeredBefore;
    // The broker reads all 20 requests first, then writes the k good replies and the ending as one
    // stream.
    broker_ = std::thread([this, c, k] {
        std::vector<std::int64_t> seen;
        for (std::size_t i = 0; i < kRequests; ++i) {
            seen.push_back(ReadRequest(peer_));
        }
        Bytes stream;
        for (std::size_t i = 0; i < k; ++i) {
            Bytes reply = Reply(static_cast<std::uint32_t>(seen[i]));
            stream.insert(stream.end(), reply.begin(), reply.end());
        }
        switch (c.ending) {
            // The peer closes after k replies, so the other 20 - k requests can never be answered;
            // with k of 0, none are.
            case Ending::Close:
                TcpTestServer::SendAll(peer_, stream);
                server_.Disconnect(peer_);
                return;
            case Ending::BadMagic: {
                Bytes bad = HeaderBytes("XXXX", 0, 4, 51, 8);
                stream.insert(stream.end(), bad.begin(), bad.end());
                // What follows looks like good replies, and must not be taken as any.
                for (std::size_t i = k; i < kRequests; ++i) {
                    Bytes reply = Reply(static_cast<std::uint32_t>(seen[i]));
                    stream.insert(stream.end(), reply.begin(), reply.end());
                }
                break;
            }
            case Ending::HalfReplyThenSilence: {
                Bytes reply = Reply(static_cast<std::uint32_t>(seen[k]), 64);
                // Only 30 bytes of a reply with a 64-byte body arrive, and the peer then stays
                // silent until the 400 ms limit passes.
                stream.insert(stream.end(), reply.begin(), reply.begin() + 30);
                break;
            }
            case Ending::ExtraPacket: {
                // All 20 requests are answered, then a reply with index 9999 arrives for no
                // request, which leaves the stream out of step.
                Bytes extra = Reply(9999);
                stream.insert(stream.end(), extra.begin(), extra.end());
                break;
            }
        }
        TcpTestServer::SendAll(peer_, stream);
    });
    std::vector<Packet> requests = Requests(kRequests);
    std::vector<std::uint32_t> answers;
    auto counts = connection_.Pipeline(requests, 1024, [&](std::size_t index, Packet& reply) {
        EXPECT_EQ(IndexIn(reply), index) << "a reply shown as another request's answer";
        answers.push_back(static_cast<std::uint32_t>(index));
    });
    EXPECT_EQ(counts.answered, k);
    EXPECT_EQ(answers.size(), k);
    EXPECT_TRUE(connection_.IsBroken());
    // Nothing more goes out on a stream out of step.
    std::vector<Packet> more = Requests(1);
    // Once the stream is broken, Pipeline reports zero requests sent.
    EXPECT_EQ(connection_.Pipeline(more, 1024, [](std::size_t, Packet&) {}).sent, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PipelineEndingTest,
    ::testing::Values(EndingCase{"CloseAfterSeven", Ending::Close, 7},
                      EndingCase{"CloseBeforeAny", Ending::Close, 0},
                      EndingCase{"BadMagicAfterFive", Ending::BadMagic, 5},
                      EndingCase{"HalfReplyThenSilence", Ending::HalfReplyThenSilence, 12},
                      EndingCase{"ExtraPacketAfterAll", Ending::ExtraPacket, 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farweave
