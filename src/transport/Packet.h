#pragma once

#include <cstdint>
#include <utility>

#include "transport/BlockBuffer.h"
#include "transport/ByteStream.h"
#include "transport/PacketHeader.h"

namespace farweave {

// The largest body a receiver accepts. The biggest reply this system exchanges (ten thousand
// client records) is well under a megabyte; anything past this is a corrupt or hostile length.
inline constexpr std::uint32_t kMaxBodyLength = 16u * 1024u * 1024u;

// One message exchanged with the broker: a 20-byte header and a body of fields.
class Packet : public ByteStream {
  public:
    Packet();
    explicit Packet(std::uint16_t messageType);
    Packet(std::uint16_t messageType, std::uint16_t subType);
    Packet(const Packet&) = default;
    Packet& operator=(const Packet&) = default;
    // Takes the blocks: thousands of requests of a refresh wave are handed on, not copied.
    Packet(Packet&&) noexcept = default;
    Packet& operator=(Packet&&) noexcept = default;

    std::uint32_t Read(void* destination, std::uint32_t n) override;
    std::uint32_t Write(const void* source, std::uint32_t n) override;
    bool IsLoading() const override { return loading_; }
    bool IsStoring() const override { return !loading_; }
    virtual std::uint32_t Position() const { return cursor_; }
    // Also true when the header claims more body than is held (a receive that failed half-way),
    // so a reader looping until the end always stops.
    virtual bool AtEnd() const { return RemainingBytes() == 0; }

    void Reset();
    void BeginWrite();
    void BeginRead();
    void SetTypes(std::uint16_t messageType, std::uint16_t subType);

    std::uint16_t MessageType() const;
    std::uint16_t SubType() const;
    std::int32_t ClientId() const;
    void SetClientId(std::int32_t id);
    std::uint32_t BodyLength() const;
    std::uint64_t TotalLength() const { return std::uint64_t{BodyLength()} + PacketHeader::kSize; }
    bool HasValidMagic() const;
    // For the broker side, which may answer with the alternative magic.
    void SetMagic(const char (&magic)[5]);

    // Piece 0 is the header; piece i >= 1 is body block i - 1, the last one cut to the body.
    // A piece past the allocated blocks is (nullptr, 0).
    std::pair<std::uint8_t*, std::uint32_t> Piece(std::uint32_t i);
    // Blocks for n body bytes; the header's bodyLength is left alone.
    void ReserveBody(std::uint32_t n);

    const PacketHeader& Header() const { return header_; }
    const BlockBuffer& Body() const { return body_; }
    std::uint32_t RemainingBytes() const;

  private:
    void SetBodyLength(std::uint32_t n);

    PacketHeader header_;
    BlockBuffer body_;
    std::uint32_t cursor_ = 0;
    bool loading_ = false;
};

}  // namespace farweave
