/*
 * Tests PacketAssembler, which cuts packets out of a byte stream fed in arbitrary pieces. Each
 * Feed call reports how many bytes it used and whether it needs more, has a whole packet, or is
 * spoilt. Assemble drives it the way a socket reader would: it keeps feeding the unused rest of
 * each piece, and on a whole packet it copies out Current(), then calls Next() before feeding on.
 * The tests check that piece size never changes the result, and that one bad header stops all
 * further output. They also check that MidPacket tells a packet begun from none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TcpTestServer.h"
#include "transport/BlockBuffer.h"
#include "transport/PacketAssembler.h"

namespace farweave {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a full frame with client id 7 and message type 1. The magic can be changed to make a bad
// header.
Bytes Frame(std::uint16_t subType, const Bytes& body, const std::string& magic = "DURO") {
    Bytes bytes = test::HeaderBytes(magic, 7, static_cast<std::uint32_t>(body.size()), 1, subType);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Each byte is i*13 mod 251, so the pattern does not repeat on block boundaries.
Bytes Body(std::size_t n) {
    Bytes body(n);
    for (std::size_t i = 0; i < n; ++i) {
        body[i] = static_cast<std::uint8_t>(i * 13 % 251);
    }
    return body;
}

struct Cut {
    std::uint16_t subType;
    Bytes body;
};

// Feeds the stream in pieces of `step` bytes and collects what comes out whole.
std::vector<Cut> Assemble(const Bytes& stream, std::size_t step, bool& spoilt) {
    PacketAssembler assembler;
    std::vector<Cut> cuts;
    spoilt = false;
    for (std::size_t at = 0; at < stream.size();) {
        // The last piece may be shorter than step.
        const std::size_t piece = std::min(step, stream.size() - at);
        std::size_t offset = 0;
        while (offset < piece) {
            std::size_t used = 0;
            // Feed may use less than it was given, for example stopping at a packet's end. The
            // loop feeds the unused rest again.
            auto status = assembler.Feed(stream.data() + at + offset, piece - offset, used);
            offset += used;
            // Returns what came out before the bad header. Nothing after it is trusted.
            if (status == PacketAssembler::Status::kSpoilt) {
                spoilt = true;
                return cuts;
            }
            if (status == PacketAssembler::Status::kPacket) {
                Packet& packet = assembler.Current();
                Bytes body(packet.BodyLength());
                packet.Body().CopyOut(0, body.data(), packet.BodyLength());
                cuts.push_back({packet.SubType(), body});
                // Next must be called before feeding again, so the following packet starts fresh.
                assembler.Next();
            }
        }
        at += piece;
    }
    return cuts;
}

TEST(PacketAssemblerTest, CutsPacketsOutOfAStreamInAnyPieces) {
    // An empty body, a small one, and one that spans several storage blocks.
    const Bytes large = Body(BlockBuffer::kBlockSize * 2 + 17);
    Bytes stream = Frame(1, {});
    for (const Bytes& part : {Frame(2, Body(5)), Frame(3, large), Frame(4, {})}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    // Steps of 1, 3 and 19 to 21 land inside, at and just past the 20-byte header. 4096 matches a
    // block, and the last step feeds the whole stream at once.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{19}, std::size_t{20},
                             std::size_t{21}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(step);
        bool spoilt = true;
        std::vector<Cut> cuts = Assemble(stream, step, spoilt);
        EXPECT_FALSE(spoilt);
        ASSERT_EQ(cuts.size(), 4u);
        EXPECT_EQ(cuts[0].subType, 1);
        EXPECT_TRUE(cuts[0].body.empty());
        EXPECT_EQ(cuts[1].body, Body(5));
        EXPECT_EQ(cuts[2].body, large);
        EXPECT_EQ(cuts[3].subType, 4);
        EXPECT_TRUE(cuts[3].body.empty());
    }
}

TEST(PacketAssemblerTest, ABadHeaderSpoilsTheStreamForGood) {
    struct Case {
        const char* name;
        Bytes bad;
    };
    // A header with good magic whose length is one past the limit.
    Bytes oversized = test::HeaderBytes("DURO", 7, kMaxBodyLength + 1, 1, 2);
    const Case cases[] = {{"bad magic", Frame(2, Body(3), "XURO")}, {"oversized", oversized}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole packet first, which comes out; nothing after the bad header does, not even a
        // good packet, since its start can no longer be found.
        Bytes stream = Frame(1, Body(4));
        stream.insert(stream.end(), c.bad.begin(), c.bad.end());
        Bytes after = Frame(3, Body(2));
        stream.insert(stream.end(), after.begin(), after.end());
        bool spoilt = false;
        // Pieces of 7 bytes, so the bad header is split across calls.
        std::vector<Cut> cuts = Assemble(stream, 7, spoilt);
        EXPECT_TRUE(spoilt);
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_EQ(cuts[0].subType, 1);
    }
}

TEST(PacketAssemblerTest, TellsAPacketBegunFromNone) {
    PacketAssembler assembler;
    EXPECT_FALSE(assembler.MidPacket());
    const Bytes frame = Frame(2, Body(10));
    std::size_t used = 0;
    // 25 bytes are the 20-byte header plus 5 of the 10 body bytes. All are used, and the assembler
    // is left mid-packet.
    EXPECT_EQ(assembler.Feed(frame.data(), 25, used), PacketAssembler::Status::kNeedMore);
    EXPECT_EQ(used, 25u);
    EXPECT_TRUE(assembler.MidPacket());
    EXPECT_EQ(assembler.Feed(frame.data() + 25, frame.size() - 25, used),
              PacketAssembler::Status::kPacket);
    // Next clears the finished packet, so MidPacket is false again.
    assembler.Next();
    EXPECT_FALSE(assembler.MidPacket());
}

}  // namespace
}  // namespace farweave
