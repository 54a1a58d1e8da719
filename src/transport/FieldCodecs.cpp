/*
 * Encodes and decodes the little-endian integers, doubles and tagged, length-prefixed strings of a
 * packet body over any ByteStream. Each reader zeroes its buffer first, so bytes missing at the
 * end of the stream decode as zero. A string is a format tag (1 for UTF-16LE units, 0 for 8-bit
 * ANSI text), then a length in units or bytes, then the text; ReadString reads the tag before the
 * length, the same order the writers use.
 */
#include "transport/FieldCodecs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace farweave {

namespace {

// Strings are read in chunks, so a length claimed by the wire costs memory only as far as the
// bytes really arrive.
constexpr std::uint32_t kStringChunkBytes = 64 * 1024;

template <std::size_t N>
void ReadExact(ByteStream& stream, std::uint8_t (&bytes)[N]) {
    // Zeroing first is what makes a short read yield zeros for the missing bytes: with only 1 of 4
    // bytes left, ReadUInt32 returns just that byte's value.
    std::memset(bytes, 0, N);
    stream.Read(bytes, N);
}

std::uint32_t LengthPrefix(ByteStream& stream) {
    std::uint8_t b = 0;
    stream.Read(&b, 1);
    // A first byte below 0xFF is the length itself, while 0xFF announces a 32-bit length after it.
    // An empty stream leaves b at 0, which is a length of 0.
    return b == 0xFF ? ReadUInt32(stream) : b;
}

void WriteLength(ByteStream& stream, std::uint32_t n) {
    // Mirrors LengthPrefix: 254 goes out as the single byte FE, while 255 and above take five
    // bytes, e.g. 300 as FF 2C 01 00 00.
    if (n < 255) {
        std::uint8_t b = static_cast<std::uint8_t>(n);
        stream.Write(&b, 1);
    } else {
        std::uint8_t b = 0xFF;
        stream.Write(&b, 1);
        WriteUInt32(stream, n);
    }
}

}  // namespace

void WriteUInt32(ByteStream& stream, std::uint32_t value) {
    std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    stream.Write(bytes, 4);
}

std::uint32_t ReadUInt32(ByteStream& stream) {
    std::uint8_t b[4];
    ReadExact(stream, b);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

void WriteInt32(ByteStream& stream, std::int32_t value) {
    WriteUInt32(stream, static_cast<std::uint32_t>(value));
}

std::int32_t ReadInt32(ByteStream& stream) {
    return static_cast<std::int32_t>(ReadUInt32(stream));
}

void WriteInt16(ByteStream& stream, std::int16_t value) {
    auto v = static_cast<std::uint16_t>(value);
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    stream.Write(bytes, 2);
}

std::int16_t ReadInt16(ByteStream& stream) {
    std::uint8_t b[2];
    ReadExact(stream, b);
    return static_cast<std::int16_t>(b[0] | b[1] << 8);
}

void WriteDouble(ByteStream& stream, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    stream.Write(bytes, 8);
}

double ReadDouble(ByteStream& stream) {
    std::uint8_t b[8];
    ReadExact(stream, b);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        // Walks from the last byte down, so b[7] ends in the top bits and b[0] in the lowest, the
        // inverse of WriteDouble.
        bits = bits << 8 | b[i];
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint8_t FormatTag(ByteStream& stream, std::uint8_t value) {
    if (stream.IsStoring()) {
        stream.Write(&value, 1);
        return value;
    }
    // A stream with no byte left leaves the tag at 0, which ReadString takes as 8-bit text.
    std::uint8_t tag = 0;
    stream.Read(&tag, 1);
    return tag;
}

void WriteString(ByteStream& stream, const WideString& text) {
    FormatTag(stream, 1);
    const std::u16string& units = text.Text();
    std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(units.size(), UINT32_MAX / 2));
    WriteLength(stream, n);
    std::uint8_t chunk[2048];
    std::uint32_t done = 0;
    while (done < n) {
        // The 2048-byte chunk holds 1024 units, so a 3000-unit string goes out in writes of 2048,
        // 2048 and 1904 bytes.
        std::uint32_t take = std::min<std::uint32_t>(n - done, sizeof chunk / 2);
        for (std::uint32_t i = 0; i < take; ++i) {
            char16_t u = units[done + i];
            chunk[2 * i] = static_cast<std::uint8_t>(u);
            chunk[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        stream.Write(chunk, take * 2);
        done += take;
    }
}

void WriteAnsiString(ByteStream& stream, const WideString& text) {
    FormatTag(stream, 0);
    std::string bytes = text.ToAnsi();
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    WriteLength(stream, n);
    stream.Write(bytes.data(), n);
}

void ReadString(ByteStream& stream, WideString& text) {
    std::uint8_t tag = FormatTag(stream);
    std::uint32_t n = LengthPrefix(stream);
    if (tag != 0) {
        std::u16string units;
        std::uint8_t chunk[kStringChunkBytes];
        // Counted in 64 bits, because doubling an n near UINT32_MAX would wrap in 32.
        std::uint64_t wanted = std::uint64_t{n} * 2;
        while (wanted > 0) {
            std::uint32_t ask =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, sizeof chunk));
            std::uint32_t got = stream.Read(chunk, ask);
            // Only a short read can be odd, since every ask is even; the padding byte then still
            // fits in chunk because got is below ask.
            if (got % 2 != 0) {
                chunk[got++] = 0;  // half a unit at the end of the body: its missing byte is 0
            }
            units.reserve(units.size() + got / 2);
            for (std::uint32_t i = 0; i + 1 < got; i += 2) {
                units.push_back(static_cast<char16_t>(chunk[i] | chunk[i + 1] << 8));
            }
            // Fewer bytes than asked means the stream ended, so the text keeps only what arrived.
            if (got < ask) {
                break;
            }
            wanted -= got;
        }
        // The text ends at its first zero unit, as 8-bit strings end at their first zero byte.
        units.resize(std::min(units.size(), units.find(u'\0')));
        text = WideString(units);
    } else {
        std::string bytes;
        char chunk[kStringChunkBytes];
        std::uint32_t wanted = n;
        while (wanted > 0) {
            std::uint32_t ask = std::min<std::uint32_t>(wanted, sizeof chunk);
            std::uint32_t got = stream.Read(chunk, ask);
            bytes.append(chunk, got);
            if (got < ask) {
                break;
            }
            wanted -= got;
        }
        // The 8-bit text ends at its first zero byte, as a terminated buffer would.
        std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos) {
            bytes.resize(zero);
        }
        text = WideString::FromAnsi(bytes.data(), bytes.size());
        // The decoded text is kept to at most n units.
        if (text.Length() > n) {
            text.Resize(n);
        }
    }
}

WideString ReadString(ByteStream& stream) {
    WideString text;
    ReadString(stream, text);
    return text;
}

}  // namespace farweave
