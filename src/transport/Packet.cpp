/*
 * Holds a packet as its 20 wire header bytes plus a body in blocks, and serves the body as a
 * ByteStream through one cursor. Storing appends at the cursor and keeps the header's body length
 * equal to it; loading copies out from the cursor up to the smaller of that length and the bytes
 * held. Piece exposes the header and each block so a connection can send or fill them in place.
 */
#include "transport/Packet.h"

#include <algorithm>
#include <cstring>

namespace farweave {

namespace {

constexpr std::uint8_t kMagic[4] = {'D', 'U', 'R', 'O'};
constexpr std::uint8_t kAlternativeMagic[4] = {'R', 'U', 'D', 'I'};

std::uint32_t GetU32(const PacketHeader& h, std::uint32_t at) {
    return std::uint32_t{h.bytes[at]} | std::uint32_t{h.bytes[at + 1]} << 8 |
           std::uint32_t{h.bytes[at + 2]} << 16 | std::uint32_t{h.bytes[at + 3]} << 24;
}

std::uint16_t GetU16(const PacketHeader& h, std::uint32_t at) {
    return static_cast<std::uint16_t>(h.bytes[at] | h.bytes[at + 1] << 8);
}

void PutU32(PacketHeader& h, std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h.bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void PutU16(PacketHeader& h, std::uint32_t at, std::uint16_t v) {
    h.bytes[at] = static_cast<std::uint8_t>(v);
    h.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

Packet::Packet() {
    Reset();
}

// Unlike the two-type constructor this does not call SetTypes, and subType stays 0 from Reset.
Packet::Packet(std::uint16_t messageType) : Packet() {
    PutU16(header_, PacketHeader::kMessageTypeOffset, messageType);
}

Packet::Packet(std::uint16_t messageType, std::uint16_t subType) : Packet() {
    SetTypes(messageType, subType);
}

std::uint32_t Packet::Read(void* destination, std::uint32_t n) {
    if (destination == nullptr || n == 0) {
        return 0;
    }
    std::uint32_t got = body_.CopyOut(cursor_, static_cast<std::uint8_t*>(destination),
                                      std::min(n, RemainingBytes()));
    cursor_ += got;
    return got;
}

std::uint32_t Packet::Write(const void* source, std::uint32_t n) {
    if (n == 0 || source == nullptr) {
        return 0;
    }
    // The header's length field is 32 bits; a body never grows past what it can state.
    std::uint32_t room = UINT32_MAX - cursor_;
    n = std::min(n, room);
    body_.Reserve(cursor_);
    body_.Append(static_cast<const std::uint8_t*>(source), n);
    cursor_ += n;
    SetBodyLength(cursor_);
    return n;
}

std::uint32_t Packet::RemainingBytes() const {
    std::uint32_t end = std::min(BodyLength(), body_.Length());
    return cursor_ >= end ? 0 : end - cursor_;
}

void Packet::Reset() {
    header_.bytes.fill(0);
    std::memcpy(header_.bytes.data(), kMagic, 4);
    body_.Clear();
    cursor_ = 0;
    OnReset();
    loading_ = false;
}

void Packet::BeginWrite() {
    loading_ = false;
    cursor_ = 0;
    // Only the body is dropped; the types and client id in the header stay.
    SetBodyLength(0);
    body_.Clear();
    OnReset();
}

void Packet::BeginRead() {
    loading_ = true;
    // The body is kept and only the cursor rewinds, so a stored packet can be read back from its
    // start.
    cursor_ = 0;
    OnReset();
}

void Packet::SetTypes(std::uint16_t messageType, std::uint16_t subType) {
    // BeginWrite comes first, so setting the types discards any body already written.
    BeginWrite();
    PutU16(header_, PacketHeader::kMessageTypeOffset, messageType);
    PutU16(header_, PacketHeader::kSubTypeOffset, subType);
}

std::uint16_t Packet::MessageType() const {
    return GetU16(header_, PacketHeader::kMessageTypeOffset);
}

std::uint16_t Packet::SubType() const {
    return GetU16(header_, PacketHeader::kSubTypeOffset);
}

std::int32_t Packet::ClientId() const {
    return static_cast<std::int32_t>(GetU32(header_, PacketHeader::kClientIdOffset));
}

void Packet::SetClientId(std::int32_t id) {
    PutU32(header_, PacketHeader::kClientIdOffset, static_cast<std::uint32_t>(id));
}

std::uint32_t Packet::BodyLength() const {
    return GetU32(header_, PacketHeader::kBodyLengthOffset);
}

void Packet::SetBodyLength(std::uint32_t n) {
    PutU32(header_, PacketHeader::kBodyLengthOffset, n);
}

bool Packet::HasValidMagic() const {
    return std::memcmp(header_.bytes.data(), kMagic, 4) == 0 ||
           std::memcmp(header_.bytes.data(), kAlternativeMagic, 4) == 0;
}

void Packet::SetMagic(const char (&magic)[5]) {
    std::memcpy(header_.bytes.data(), magic, 4);
}

std::pair<std::uint8_t*, std::uint32_t> Packet::Piece(std::uint32_t i) {
    if (i == 0) {
        return {header_.bytes.data(), PacketHeader::kSize};
    }
    std::size_t block = i - 1;
    if (block >= body_.BlockCount()) {
        return {nullptr, 0};
    }
    // Computed in 64 bits so that block index times block size cannot wrap.
    std::uint64_t start = std::uint64_t{block} * BlockBuffer::kBlockSize;
    std::uint64_t length = body_.Length();
    std::uint32_t size = BlockBuffer::kBlockSize;
    // Only the block holding the end of the body is cut: for a body of 2.5 blocks, pieces 1 and 2
    // are full and piece 3 is half a block; a reserved block wholly past the end has size 0.
    if (start + size > length) {
        size = start >= length ? 0 : static_cast<std::uint32_t>(length - start);
    }
    return {body_.BlockData(block), size};
}

void Packet::ReserveBody(std::uint32_t n) {
    body_.Reserve(n);
}

}  // namespace farweave
