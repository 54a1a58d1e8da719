/*
 * Tests Packet and its field codecs. A packet is a 20-byte header followed by a body stored in
 * 4096-byte blocks, and it is sent and received as pieces: piece 0 is the header and each later
 * piece is one block. Wire and Receive play the sender and the receiver through those pieces, so
 * the tests check real framing rather than internals. The codec tests cover little-endian
 * integers, the tagged string and time forms, zero-filled reads of truncated fields, and strings
 * whose claimed length exceeds the bytes present. Those must not allocate for the claimed size.
 */
#include "transport/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "unit/transport/PacketAllocationWatch.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes a sender puts on the wire: the pieces in order, the last cut to the packet's end.
Bytes Wire(Packet& p) {
    Bytes out;
    // TotalLength bounds the copy, because the last block piece can be longer than the bytes it
    // actually holds.
    std::uint64_t left = p.TotalLength();
    for (std::uint32_t i = 0; left > 0; ++i) {
        auto [data, size] = p.Piece(i);
        // A null piece marks the end of the pieces.
        if (data == nullptr) {
            break;
        }
        std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, left));
        out.insert(out.end(), data, data + take);
        left -= take;
    }
    return out;
}

// What a receiver does: the header into piece 0, ReserveBody, the body into the pieces.
Packet Receive(const Bytes& wire) {
    Packet p;
    auto [header, headerSize] = p.Piece(0);
    std::memcpy(header, wire.data(), headerSize);
    // BodyLength is read from the header just copied in, so the blocks are reserved to the size
    // the wire claims.
    p.ReserveBody(p.BodyLength());
    std::size_t at = headerSize;
    // Pieces from 1 on are body blocks. The last one is filled only as far as the wire goes.
    for (std::uint32_t i = 1; at < wire.size(); ++i) {
        auto [data, size] = p.Piece(i);
        std::size_t take = std::min<std::size_t>(size, wire.size() - at);
        std::memcpy(data, wire.data() + at, take);
        at += take;
    }
    // Switches to loading at position 0, as a receiver would before reading fields.
    p.BeginRead();
    return p;
}

// A packet loaded with exactly these body bytes.
Packet Loaded(const Bytes& body) {
    Packet p;
    p.Write(body.data(), static_cast<std::uint32_t>(body.size()));
    // Turns the written packet into a loaded one positioned at the start of the body.
    p.BeginRead();
    return p;
}

Bytes PacketBody(const Packet& p) {
    // Uses the stored length, not the header's BodyLength, so it also works on packets whose
    // header was set separately.
    Bytes out(p.Body().Length());
    p.Body().CopyOut(0, out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes DoubleBytes(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        // Builds little-endian bytes from the bit pattern by shifting, so the result does not
        // depend on the host's byte order.
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return out;
}

double DoubleFrom(Bytes bytes) {
    // Pads with zero high bytes. This models a double read from fewer than 8 bytes, so the
    // expected value matches a zero-filled read.
    bytes.resize(8, 0);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | bytes[i];
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// --- header and construction ---

TEST(PacketTest, EmptyRequestIsTwentyBytes) {
    struct Case {
        std::uint16_t messageType, subType;
        std::int32_t clientId;
        Bytes wire;
    };
    // Header layout: magic in bytes 0-3, client id 4-7, body length 8-11, message type 12-13 and
    // subtype 14-15, each little-endian, then four zero bytes. Client id -2 shows up as FE FF FF
    // FF.
    const Case cases[] = {
        {3, 0, 0, {'D', 'U', 'R', 'O', 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
        {7, 140, -2, {'D', 'U', 'R', 'O', 0xFE, 0xFF, 0xFF, 0xFF, 0, 0,
                      0,   0,   7,   0,   140,  0,    0,    0,    0, 0}},
        {0x1234, 0xABCD, 0x01020304, {'D', 'U', 'R',  'O',  4,    3,    2, 1, 0, 0,
                                      0,   0,   0x34, 0x12, 0xCD, 0xAB, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Packet p(c.messageType, c.subType);
        // A client id of 0 is left unset to show it is the default.
        if (c.clientId != 0) {
            p.SetClientId(c.clientId);
        }
        EXPECT_EQ(p.BodyLength(), 0u);
        EXPECT_EQ(p.TotalLength(), 20u);
        EXPECT_EQ(Wire(p), c.wire) << c.messageType;
        EXPECT_EQ(p.MessageType(), c.messageType);
        EXPECT_EQ(p.SubType(), c.subType);
        EXPECT_EQ(p.ClientId(), c.clientId);
        EXPECT_TRUE(p.IsStoring());
        EXPECT_FALSE(p.IsLoading());
    }
    // A default packet has the magic and zero for every other field.
    Packet plain;
    EXPECT_EQ(Wire(plain),
              Bytes({'D', 'U', 'R', 'O', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Packet typed(3);
    EXPECT_EQ(typed.MessageType(), 3);
    EXPECT_EQ(typed.SubType(), 0);
}

TEST(PacketTest, ClientListRequestBody) {
    Packet p(3);
    p.BeginWrite();
    // Setting the client id after BeginWrite still lands in the header sent with the body.
    p.SetClientId(7);
    WriteInt32(p, 1);
    EXPECT_EQ(p.BodyLength(), 4u);
    EXPECT_EQ(p.Position(), 4u);
    EXPECT_EQ(PacketBody(p), Bytes({0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Wire(p), Bytes({'D', 'U', 'R', 'O', 7, 0, 0, 0, 4, 0, 0, 0,
                              3,   0,   0,   0,   0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(PacketTest, StateOperations) {
    Packet p(7, 99);
    p.SetClientId(42);
    WriteInt32(p, -1);
    // BeginRead keeps the 4-byte body and the header, and moves the position back to 0.
    p.BeginRead();
    EXPECT_TRUE(p.IsLoading());
    EXPECT_EQ(p.Position(), 0u);
    EXPECT_EQ(p.BodyLength(), 4u);
    EXPECT_EQ(p.ClientId(), 42);
    EXPECT_EQ(ReadInt32(p), -1);
    EXPECT_TRUE(p.AtEnd());

    p.SetTypes(7, 140);  // a fresh body, the client id kept
    EXPECT_TRUE(p.IsStoring());
    EXPECT_EQ(p.BodyLength(), 0u);
    EXPECT_EQ(p.SubType(), 140);
    EXPECT_EQ(p.ClientId(), 42);

    WriteInt32(p, 5);
    // Reset clears the client id as well as the body. It returns to storing, leaving only the
    // magic on the wire.
    p.Reset();
    EXPECT_TRUE(p.IsStoring());
    EXPECT_EQ(Wire(p), Bytes({'D', 'U', 'R', 'O', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p.Body().BlockCount(), 1u);  // the block stays for the next body
}

TEST(PacketTest, MagicCheck) {
    struct Case {
        const char* magic;
        bool valid;
    };
    const Case cases[] = {{"DURO", true},  {"RUDI", true},  {"DURI", false},    {"RUDO", false},
                          {"duro", false}, {"DUR ", false}, {"\0\0\0\0", false}};
    for (const Case& c : cases) {
        // Client id 9, body length 4, type 15, and body 01 02 03 04. The first four bytes are
        // overwritten with each magic.
        Bytes wire = {0, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
        std::memcpy(wire.data(), c.magic, 4);
        Packet p = Receive(wire);
        // Only the two exact upper-case magics are accepted. Changing case, one letter or using
        // zeros fails.
        EXPECT_EQ(p.HasValidMagic(), c.valid) << c.magic;
        if (c.valid) {
            // Either magic frames and reads the same way.
            EXPECT_EQ(p.ClientId(), 9);
            EXPECT_EQ(p.MessageType(), 15);
            // The body bytes 01 02 03 04 read little-endian give 0x04030201.
            EXPECT_EQ(ReadInt32(p), 0x04030201);
        }
    }
}

// --- body bytes and pieces ---

TEST(PacketTest, PiecesFollowTheBlocks) {
    struct Case {
        std::uint32_t bodyLength;
        std::vector<std::uint32_t> pieces;  // after the 20-byte header piece
    };
    // Lengths around one and two blocks. Each block piece holds up to 4096 bytes, and 10000 gives
    // 4096, 4096 and 1808.
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {4095, {4095}},
        {4096, {4096}},
        {4097, {4096, 1}},
        {8192, {4096, 4096}},
        {10000, {4096, 4096, 1808}},
    };
    for (const Case& c : cases) {
        Packet p(3);
        Bytes body(c.bodyLength);
        for (std::uint32_t i = 0; i < c.bodyLength; ++i) {
            // Adds the block index to the byte so equal offsets in different blocks differ.
            body[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        }
        p.Write(body.data(), c.bodyLength);
        EXPECT_EQ(p.Piece(0).second, 20u);
        std::uint32_t i = 1;
        for (std::uint32_t size : c.pieces) {
            auto piece = p.Piece(i++);
            EXPECT_NE(piece.first, nullptr);
            EXPECT_EQ(piece.second, size) << c.bodyLength;
        }
        // Asking for a piece past the last one gives null and 0.
        EXPECT_EQ(p.Piece(i), (std::pair<std::uint8_t*, std::uint32_t>(nullptr, 0)))
            << c.bodyLength;
        Bytes wire = Wire(p);
        ASSERT_EQ(wire.size(), 20u + c.bodyLength);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), wire.begin() + 20));

        // And back through a receiver.
        Packet received = Receive(wire);
        EXPECT_EQ(received.BodyLength(), c.bodyLength);
        Bytes again(c.bodyLength);
        EXPECT_EQ(received.Read(again.data(), c.bodyLength), c.bodyLength);
        EXPECT_EQ(again, body);
    }
}

TEST(PacketTest, BytesCrossBlockBoundariesInAnyChunking) {
    Packet p(3);
    Bytes body(10000);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i % 251);
    }
    // Writes 7 bytes at a time. As 7 does not divide 4096, many writes straddle a block boundary.
    for (std::size_t at = 0; at < body.size(); at += 7) {
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(7, body.size() - at));
        EXPECT_EQ(p.Write(body.data() + at, n), n);
        // While storing, the position follows the end of the body.
        EXPECT_EQ(p.Position(), p.BodyLength());
    }
    // A zero-length write adds nothing.
    EXPECT_EQ(p.Write(body.data(), 0), 0u);
    EXPECT_EQ(p.BodyLength(), 10000u);
    p.BeginRead();
    Bytes back;
    std::uint8_t chunk[13];
    // Reads in 13-byte chunks until Read returns 0 at the end of the body.
    while (std::uint32_t got = p.Read(chunk, sizeof chunk)) {
        back.insert(back.end(), chunk, chunk + got);
    }
    EXPECT_EQ(back, body);
}

TEST(PacketTest, ReadingPastTheEndDeliversNothing) {
    Packet p = Loaded({1, 2, 3});
    std::uint8_t buffer[10] = {};
    // A null buffer or a zero count delivers nothing and does not move the position.
    EXPECT_EQ(p.Read(nullptr, 5), 0u);
    EXPECT_EQ(p.Read(buffer, 0), 0u);
    EXPECT_EQ(p.Position(), 0u);
    EXPECT_FALSE(p.AtEnd());
    // Asking for 10 bytes when 3 remain gives 3.
    EXPECT_EQ(p.Read(buffer, 10), 3u);
    EXPECT_EQ(p.Position(), 3u);
    EXPECT_TRUE(p.AtEnd());
    EXPECT_EQ(p.Read(buffer, 10), 0u);
    EXPECT_EQ(p.Read(buffer, 1), 0u);
    EXPECT_EQ(p.Position(), p.BodyLength());
}

// A header that claims more body than was reserved never reads outside the blocks.
TEST(PacketTest, ClaimedLengthBeyondTheReservedBody) {
    Packet p;
    auto [header, size] = p.Piece(0);
    // The header claims 0x7FFFFFFF body bytes, but no body is reserved or stored.
    Bytes h = {'D', 'U', 'R', 'O', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 3, 0, 4, 0, 0, 0, 0, 0};
    std::memcpy(header, h.data(), size);
    p.BeginRead();
    EXPECT_EQ(p.BodyLength(), 0x7FFFFFFFu);
    // AtEnd follows the bytes actually stored, so the packet is at its end at once despite the
    // claimed length.
    EXPECT_TRUE(p.AtEnd());
    // Reads past the stored body yield zero and empty values, and the position stays at 0.
    EXPECT_EQ(ReadInt32(p), 0);
    EXPECT_TRUE(ReadString(p).IsEmpty());
    EXPECT_EQ(p.Position(), 0u);
}

TEST(PacketTest, ReserveBodyLeavesTheHeaderAlone) {
    Packet p(3);
    // Reserves blocks without touching the header length. 5000 bytes need two blocks, and the
    // second piece holds 5000 - 4096 = 904.
    p.ReserveBody(5000);
    EXPECT_EQ(p.BodyLength(), 0u);
    EXPECT_EQ(p.Body().Length(), 5000u);
    EXPECT_EQ(p.Body().BlockCount(), 2u);
    EXPECT_EQ(p.Piece(2).second, 904u);
}

TEST(PacketTest, BeginWriteReusesBlocksAndSendsOnlyTheNewBody) {
    Packet p(3);
    Bytes big(9000, 0xAA);
    // 9000 bytes fill three blocks: 4096, 4096 and 808.
    p.Write(big.data(), static_cast<std::uint32_t>(big.size()));
    ASSERT_EQ(p.Body().BlockCount(), 3u);
    std::uint8_t* firstBlock = p.Piece(1).first;

    // BeginWrite keeps the message type and the blocks, but drops the old body length and
    // position.
    p.BeginWrite();
    EXPECT_EQ(p.BodyLength(), 0u);
    EXPECT_EQ(p.Position(), 0u);
    EXPECT_EQ(p.MessageType(), 3);
    WriteInt32(p, 0x11223344);

    EXPECT_EQ(p.Body().BlockCount(), 3u);
    // The same first block is reused, now holding only the 4 new bytes.
    EXPECT_EQ(p.Piece(1).first, firstBlock);
    EXPECT_EQ(p.Piece(1).second, 4u);
    // Only the header and the new 4 bytes go on the wire, not the 9000 stored before.
    EXPECT_EQ(p.TotalLength(), 24u);
    Bytes wire = Wire(p);
    EXPECT_EQ(wire.size(), 24u);
    EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()), Bytes({0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(PacketBody(p), Bytes({0x44, 0x33, 0x22, 0x11}));
}

TEST(PacketTest, CopiesOwnTheirBlocks) {
    Packet original(7, 135);
    original.SetClientId(5);
    Bytes body(5000);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i);
    }
    original.Write(body.data(), static_cast<std::uint32_t>(body.size()));
    original.BeginRead();
    std::uint8_t skip[7];
    // Moves the read position to 7 so the copies can be checked for keeping it.
    original.Read(skip, sizeof skip);

    Packet assigned;
    assigned = original;
    Packet constructed(original);
    // Both copy forms keep the state, position and header, but hold their own blocks at different
    // addresses.
    for (Packet* copy : {&assigned, &constructed}) {
        EXPECT_TRUE(copy->IsLoading());
        EXPECT_EQ(copy->Position(), 7u);
        EXPECT_EQ(copy->ClientId(), 5);
        EXPECT_EQ(copy->SubType(), 135);
        EXPECT_NE(copy->Piece(1).first, original.Piece(1).first);
        EXPECT_NE(copy->Piece(2).first, original.Piece(2).first);
    }

    // Rewriting the original must leave both copies with the first body.
    original.BeginWrite();
    Bytes other(5000, 0x55);
    original.Write(other.data(), static_cast<std::uint32_t>(other.size()));
    EXPECT_EQ(PacketBody(assigned), body);
    EXPECT_EQ(PacketBody(constructed), body);

    // Assigning a packet to itself must not free its blocks before copying them.
    assigned = assigned;  // self-assignment keeps the body
    EXPECT_EQ(PacketBody(assigned), body);
}

// --- field codecs ---

TEST(FieldCodecTest, IntegersAreLittleEndian) {
    Packet p(3);
    WriteInt32(p, -2);
    WriteInt32(p, 0x01020304);
    WriteInt16(p, -3);
    WriteUInt32(p, 0xFFFFFFFE);
    // While storing, FormatTag writes the byte and returns it.
    EXPECT_EQ(FormatTag(p, 200), 200);
    // -2 gives FE FF FF FF and 0x01020304 gives 04 03 02 01. Int16 -3 gives FD FF, 0xFFFFFFFE
    // gives FE FF FF FF, and the tag is 200.
    EXPECT_EQ(PacketBody(p),
              Bytes({0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0xFD, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 200}));
    p.BeginRead();
    EXPECT_EQ(ReadInt32(p), -2);
    EXPECT_EQ(ReadInt32(p), 0x01020304);
    EXPECT_EQ(ReadInt16(p), -3);
    EXPECT_EQ(ReadUInt32(p), 0xFFFFFFFEu);
    // While loading, FormatTag returns the stored byte whatever value is passed.
    EXPECT_EQ(FormatTag(p, 7), 200);  // loading ignores the value
    EXPECT_TRUE(p.AtEnd());
    // At the end of the body there is no byte left, so the tag reads as 0.
    EXPECT_EQ(FormatTag(p, 7), 0);
}

TEST(FieldCodecTest, TruncatedFieldsReadZeroFilled) {
    const Bytes one = DoubleBytes(367.25);
    struct Case {
        const char* name;
        Bytes body;
        std::function<double(Packet&)> read;
        double expected;
    };
    // Missing high bytes read as zero. Two bytes 34 12 give 0x1234, and three FF bytes give
    // 0x00FFFFFF, not -1.
    const Case cases[] = {
        {"int32 from 2 bytes", {0x34, 0x12}, [](Packet& p) { return ReadInt32(p); }, 0x1234},
        {"int32 from 3 bytes",
         {0xFF, 0xFF, 0xFF},
         [](Packet& p) { return ReadInt32(p); },
         0x00FFFFFF},
        {"int32 from nothing", {}, [](Packet& p) { return ReadInt32(p); }, 0},
        {"int16 from 1 byte", {0x7F}, [](Packet& p) { return ReadInt16(p); }, 0x7F},
        {"tag from nothing", {}, [](Packet& p) { return FormatTag(p); }, 0},
        {"double from 7 bytes", Bytes(one.begin(), one.begin() + 7),
         [](Packet& p) { return ReadDouble(p); }, DoubleFrom(Bytes(one.begin(), one.begin() + 7))},
        {"date tag 1, double from 7 bytes", Concat({{1}, Bytes(one.begin(), one.begin() + 7)}),
         [](Packet& p) {
             // Starts from a known value so the result is shown to come from the packet.
             DateTime d = DateTime::FromDaysAndSeconds(0, 0);
             ReadFromPacket(p, d);
             return d.DayCount();
         },
         DateTime::FromDayCount(DoubleFrom(Bytes(one.begin(), one.begin() + 7))).DayCount()},
        {"date tag 1, nothing after",
         {1},
         [](Packet& p) {
             // Starts at day 5. With tag 1 and no double after it, the read still sets the day
             // count to 0.
             DateTime d = DateTime::FromDaysAndSeconds(5, 0);
             ReadFromPacket(p, d);
             return d.DayCount();
         },
         0.0},
        {"date tag 0, seconds from 2 bytes",
         {0, 1, 0, 0, 0, 0x10, 0x0E},
         [](Packet& p) {
             // Tag 0 is a 4-byte day and a 4-byte second count. Day 1 is day count 368, and
             // seconds 10 0E are 3600, an hour.
             DateTime d = DateTime::FromDaysAndSeconds(0, 0);
             ReadFromPacket(p, d);
             return d.DayCount();
         },
         368.0 + 3600.0 / 86400.0},
        {"date tag 0, day from 1 byte",
         {0, 3},
         [](Packet& p) {
             // Only one day byte, 3, is present, giving 367 + 3 = 370 and zero seconds.
             DateTime d = DateTime::FromDaysAndSeconds(0, 0);
             ReadFromPacket(p, d);
             return d.DayCount();
         },
         370.0},
        {"interval tag 0, seconds from 1 byte",
         {0, 2, 0, 0, 0, 0x3C},
         [](Packet& p) {
             // Intervals have no 367-day offset. Days 2 and seconds 0x3C = 60 give 2 days and a
             // minute.
             TimeInterval t;
             ReadFromPacket(p, t);
             return t.DayCount();
         },
         2.0 + 60.0 / 86400.0},
        {"interval tag 1, double from 4 bytes", Concat({{1}, Bytes(one.begin(), one.begin() + 4)}),
         [](Packet& p) {
             TimeInterval t;
             ReadFromPacket(p, t);
             return t.DayCount();
         },
         NormaliseDays(DoubleFrom(Bytes(one.begin(), one.begin() + 4)))},
    };
    // Each case must use the whole body, ending at its end.
    for (const Case& c : cases) {
        Packet p = Loaded(c.body);
        EXPECT_DOUBLE_EQ(c.read(p), c.expected) << c.name;
        EXPECT_EQ(p.Position(), p.BodyLength()) << c.name;
        EXPECT_TRUE(p.AtEnd()) << c.name;
    }
}

// Writes each UTF-16 unit as two little-endian bytes.
Bytes Units(const std::u16string& text) {
    Bytes out;
    for (char16_t u : text) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

TEST(FieldCodecTest, WriteStringLengthForms) {
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    // Tag 1 is followed by one length byte for lengths below 255. From 255 on the byte is 0xFF and
    // a 4-byte little-endian count follows: 256 gives 00 01 00 00, and 70000 = 0x11170 gives 70 11
    // 01 00.
    const Case cases[] = {
        {0, {1, 0}},
        {1, {1, 1}},
        {254, {1, 0xFE}},
        {255, {1, 0xFF, 0xFF, 0, 0, 0}},
        {256, {1, 0xFF, 0x00, 1, 0, 0}},
        {70000, {1, 0xFF, 0x70, 0x11, 0x01, 0}},
    };
    for (const Case& c : cases) {
        std::u16string text(c.length, u'\0');
        for (std::size_t i = 0; i < c.length; ++i) {
            // Units from 0x0141 have two different non-zero bytes, so a swapped byte order would
            // not match.
            text[i] = static_cast<char16_t>(0x0141 + i % 50);  // both bytes of a unit differ
        }
        Packet p(7, 140);
        WriteString(p, WideString(text));
        Bytes expected = Concat({c.prefix, Units(text)});
        EXPECT_EQ(PacketBody(p), expected) << c.length;
        EXPECT_EQ(p.BodyLength(), expected.size());

        p.BeginRead();
        // Starts non-empty so the read is shown to replace the old text.
        WideString back(u"stale");
        ReadString(p, back);
        EXPECT_EQ(std::u16string(back.View()), text) << c.length;
        EXPECT_TRUE(p.AtEnd());
    }
}

TEST(FieldCodecTest, ReadStringForms) {
    struct Case {
        const char* name;
        Bytes body;
        std::u16string text;
    };
    // Tag 0 is 8-bit text mapped as the case names show: E9 is é, 80 is €, and 81 stays U+0081.
    // Tags 1, 2 and 255 all read 16-bit units. Either kind of text stops at its first zero.
    const Case cases[] = {
        {"tag 0 abc", {0, 3, 'a', 'b', 'c'}, u"abc"},
        {"tag 0 long length form", {0, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c'}, u"abc"},
        {"tag 0 Windows-1252", {0, 4, 'c', 'a', 'f', 0xE9}, u"caf\u00e9"},
        {"tag 0 euro and undefined", {0, 2, 0x80, 0x81}, u"\u20ac\u0081"},
        {"tag 0 ends at a zero byte", {0, 3, 'a', 0, 'b'}, u"a"},
        {"tag 0 empty", {0, 0}, u""},
        {"tag 1 two units", {1, 2, 'h', 0, 'i', 0}, u"hi"},
        {"tag 2 one unit", {2, 1, 0x41, 0x26}, u"\u2641"},
        {"tag 255 one unit", {255, 1, 0x3D, 0xD8}, u"\xD83D"},
        {"tag 1 surrogate pair", {1, 2, 0x3D, 0xD8, 0x00, 0xDE}, u"\xD83D\xDE00"},
        {"tag 1 ends at a zero unit", {1, 3, 'a', 0, 0, 0, 'b', 0}, u"a"},
        {"tag 1 empty", {1, 0}, u""},
    };
    for (const Case& c : cases) {
        // A trailing 0x5A shows the read consumed exactly the field, including any bytes after a
        // zero that ended the text.
        Bytes body = Concat({c.body, {0x5A}});
        Packet p = Loaded(body);
        WideString text = ReadString(p);
        EXPECT_EQ(std::u16string(text.View()), c.text) << c.name;
        // An empty read is still an empty string, not a null one.
        EXPECT_FALSE(text.IsNull()) << c.name;
        EXPECT_EQ(p.Position(), c.body.size()) << c.name;  // the field is consumed whole
        EXPECT_EQ(FormatTag(p), 0x5A) << c.name;
    }
}

TEST(FieldCodecTest, StringCutShortReadsWhatRemains) {
    struct Case {
        const char* name;
        Bytes body;
        std::u16string text;
    };
    Bytes ten = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0};
    // Lengths beyond the body read only what is there. A last lone byte becomes a unit with a zero
    // high byte, and a long length form cut short gives empty text.
    const Case cases[] = {
        {"tag 1, claimed 0xFFFFFFFF", Concat({{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ten}), u"abcde"},
        {"tag 0, claimed 0xFFFFFFFF", Concat({{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ten}),
         u"a"},  // the 8-bit text ends at its first zero byte
        {"tag 0, claimed 0xFFFFFFFF, no zero",
         Concat({{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(10, 'x')}), u"xxxxxxxxxx"},
        {"tag 1, claimed 200", Concat({{1, 200}, ten}), u"abcde"},
        {"tag 1, half a unit at the end", {1, 3, 'a', 0, 'b'}, u"ab"},
        {"tag 1, length cut short", {1, 0xFF, 0x05}, u""},
        {"tag only", {1}, u""},
    };
    for (const Case& c : cases) {
        Packet p = Loaded(c.body);
        WideString text;
        {
            // The watch records the largest allocation during the read. Staying under 1 MiB shows
            // a claimed 0xFFFFFFFF units was not allocated up front.
            PacketAllocationWatch watch;
            ReadString(p, text);
            EXPECT_LT(watch.Largest(), 1u << 20) << c.name;
        }
        EXPECT_EQ(std::u16string(text.View()), c.text) << c.name;
        // Even a cut-short field consumes the rest of the body.
        EXPECT_TRUE(p.AtEnd()) << c.name;
        EXPECT_EQ(p.Position(), p.BodyLength()) << c.name;
    }
}

TEST(FieldCodecTest, AnsiStringsForTheBrokerSide) {
    Packet p(3);
    WriteAnsiString(p, WideString(u"caf\u00e9 \u20ac\u0081"));
    // Tag 0 and one byte per character: é is E9, € is 80 and U+0081 is 81. The text reads back
    // through ReadString.
    EXPECT_EQ(PacketBody(p), Bytes({0, 7, 'c', 'a', 'f', 0xE9, ' ', 0x80, 0x81}));
    p.BeginRead();
    EXPECT_EQ(std::u16string(ReadString(p).View()), u"caf\u00e9 \u20ac\u0081");
}

// --- time fields ---

TEST(FieldCodecTest, DateTimeRoundTrips) {
    struct Case {
        double value;
        std::uint8_t tag;
        Bytes afterTag;  // empty: not checked
        double readBack;
    };
    // Tag 0 counts days from 367 plus seconds: 368.5 is day 1 and 0xA8C0 = 43200 seconds. 100.25
    // is raised to 367.25, whose seconds are 0x5460 = 21600. Tag 1 is the 8-byte double. Tag 2
    // bytes are not checked, only the value read back.
    const Case cases[] = {
        {368.5, 0, {1, 0, 0, 0, 0xC0, 0xA8, 0, 0}, 368.5},
        {367.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 367.0},
        {100.25, 0, {0, 0, 0, 0, 0x60, 0x54, 0, 0}, 367.25},  // tag 0 cannot go before 1901
        {45000.0 + 3661.0 / 86400.0, 0, {}, 45000.0 + 3661.0 / 86400.0},
        {DateTime::kMaxDayCount, 0, {}, DateTime::kMaxDayCount},
        {368.5, 1, DoubleBytes(368.5), 368.5},
        {0.0, 1, DoubleBytes(0.0), 0.0},
        {45000.0 + 3661.0 / 86400.0, 2, {}, 45000.0 + 3661.0 / 86400.0},
        {DateTime::kMaxDayCount, 1, {}, DateTime::kMaxDayCount},
    };
    for (const Case& c : cases) {
        DateTime value = DateTime::FromDayCount(c.value);
        Packet p(3);
        WriteToPacket(p, value, c.tag);
        Bytes body = PacketBody(p);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0], c.tag);
        if (!c.afterTag.empty()) {
            EXPECT_EQ(Bytes(body.begin() + 1, body.end()), c.afterTag) << c.value;
        }
        p.BeginRead();
        // Starts from day 0 so the read value comes from the packet.
        DateTime back = DateTime::FromDaysAndSeconds(0, 0);
        ReadFromPacket(p, back);
        EXPECT_DOUBLE_EQ(back.DayCount(), c.readBack) << c.value << " tag " << int{c.tag};
        EXPECT_TRUE(p.AtEnd());
    }
}

TEST(FieldCodecTest, TimeIntervalRoundTrips) {
    struct Case {
        std::optional<double> value;  // nullopt: empty
        std::uint8_t tag;
        Bytes afterTag;
        std::optional<double> readBack;
    };
    // Tag 0 has no offset, so 2.5 is 2 days and 43200 seconds. An empty interval is written as the
    // double -1.0 with tag 1 and reads back empty. With tag 0, empty and negative intervals both
    // become zeros.
    const Case cases[] = {
        {2.5, 0, {2, 0, 0, 0, 0xC0, 0xA8, 0, 0}, 2.5},
        {0.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {2.5, 1, DoubleBytes(2.5), 2.5},
        {std::nullopt, 1, DoubleBytes(-1.0), std::nullopt},
        {std::nullopt, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},  // tag 0 has no negative form
        {-3.25, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        // Past what two 32-bit counts hold: the day count is capped, not wrapped.
        {5e9, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 4294967295.0},
        {1e300, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 4294967295.0},
    };
    for (const Case& c : cases) {
        TimeInterval value;
        if (c.value) {
            value = TimeInterval(*c.value);
        } else {
            value.SetEmpty();
        }
        Packet p(3);
        WriteToPacket(p, value, c.tag);
        Bytes body = PacketBody(p);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0], c.tag);
        EXPECT_EQ(Bytes(body.begin() + 1, body.end()), c.afterTag)
            << (c.value ? *c.value : -1.0) << " tag " << int{c.tag};
        p.BeginRead();
        // Starts at 9 days so the read is shown to overwrite it.
        TimeInterval back(9.0);
        ReadFromPacket(p, back);
        if (c.readBack) {
            EXPECT_DOUBLE_EQ(back.DayCount(), *c.readBack);
        } else {
            EXPECT_TRUE(back.IsEmpty());
        }
    }
}

}  // namespace
}  // namespace farweave
