#include "transport/BrokerConnection.h"

#include <algorithm>
#include <utility>

#include "transport/PacketHeader.h"

namespace farweave {

BrokerConnection::BrokerConnection(WideString host, std::int32_t port)
    : TcpClient(std::move(host), port) {}

bool BrokerConnection::SendPacket(Packet& packet) {
    std::uint64_t remaining = packet.TotalLength();
    for (std::uint32_t i = 0; remaining > 0; ++i) {
        auto [piece, size] = packet.Piece(i);
        if (piece == nullptr) {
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

}  // namespace farweave
