/*
 * Reads little-endian request fields from a packet and starts the read on construction. After the
 * first failure ok_ stays false, and every later read fails.
 */
#include "broker/RequestReader.h"

#include <vector>

#include "values/WideString.h"

namespace farweave {

RequestReader::RequestReader(Packet& packet) : packet_(packet) {
    packet_.BeginRead();
}

bool RequestReader::ReadBytes(std::uint8_t* destination, std::uint32_t n) {
    if (!ok_ || packet_.RemainingBytes() < n) {
        ok_ = false;
        return false;
    }
    if (packet_.Read(destination, n) != n) {
        ok_ = false;
    }
    return ok_;
}

bool RequestReader::ReadInt32(std::int32_t& value) {
    std::uint8_t b[4];
    if (!ReadBytes(b, 4)) {
        return false;
    }
    value = static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                      (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
    return true;
}

bool RequestReader::ReadString(std::u16string& text) {
    std::uint8_t head[2];
    if (!ReadBytes(head, 2)) {
        return false;
    }
    const std::uint8_t tag = head[0];
    std::uint32_t length = head[1];
    // A length byte of 0xFF means a 32-bit length follows; a negative one becomes huge and fails
    // the limit check.
    if (length == 0xFF) {
        std::int32_t wide = 0;
        if (!ReadInt32(wide)) {
            return false;
        }
        length = static_cast<std::uint32_t>(wide);
    }
    const std::uint32_t width = tag == 0 ? 1 : 2;
    // Dividing the remaining bytes avoids overflowing length times width; for example, tag 1 with
    // length 5 needs 10 bytes.
    if (length > kMaxStringLength || packet_.RemainingBytes() / width < length) {
        ok_ = false;
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) * width);
    // A zero length reads no bytes.
    if (!bytes.empty() && !ReadBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
        return false;
    }
    // Tag 0 means one byte per character, decoded as ANSI; any other tag means UTF-16
    // little-endian pairs.
    if (tag == 0) {
        text =
            WideString::FromAnsi(reinterpret_cast<const char*>(bytes.data()), bytes.size()).Text();
    } else {
        text.resize(length);
        for (std::uint32_t i = 0; i < length; ++i) {
            text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    }
    return true;
}

}  // namespace farweave
