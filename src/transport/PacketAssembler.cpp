/*
 * Fills the assembler's one Packet piece by piece, header first and then body blocks sized from
 * the header's length, copying straight into the packet's storage. Feed may stop mid-piece and
 * resume on the next call; until Next, Feed keeps returning kPacket without taking bytes.
 */
#include "transport/PacketAssembler.h"

#include <algorithm>
#include <cstring>

namespace farweave {

void PacketAssembler::Next() {
    if (spoilt_) {
        return;
    }
    packet_.Reset();
    packet_.BeginRead();
    piece_ = 0;
    filled_ = 0;
    bodyLeft_ = 0;
}

PacketAssembler::Status PacketAssembler::Feed(const std::uint8_t* data, std::size_t size,
                                              std::size_t& used) {
    used = 0;
    if (spoilt_) {
        return Status::kSpoilt;
    }
    for (;;) {
        // Checked before taking input, so a header announcing an empty body completes without
        // another byte.
        if (piece_ > 0 && bodyLeft_ == 0) {
            packet_.BeginRead();
            return Status::kPacket;
        }
        if (used == size) {
            return Status::kNeedMore;
        }
        auto [target, capacity] = packet_.Piece(piece_);
        if (piece_ > 0) {
            // Clipped to what the body still needs, so bytes of the following packet stay untaken
            // for the next call.
            capacity = std::min(capacity, bodyLeft_ + filled_);
        }
        if (target == nullptr || capacity <= filled_) {
            spoilt_ = true;
            return Status::kSpoilt;
        }
        const auto take = static_cast<std::uint32_t>(
            std::min<std::size_t>(capacity - filled_, size - used));
        std::memcpy(target + filled_, data + used, take);
        used += take;
        filled_ += take;
        if (piece_ > 0) {
            bodyLeft_ -= take;
        }
        if (filled_ < capacity) {
            continue;
        }
        if (piece_ == 0) {
            // Checked before ReserveBody, so a bad length allocates nothing.
            if (!packet_.HasValidMagic() || packet_.BodyLength() > kMaxBodyLength) {
                spoilt_ = true;
                return Status::kSpoilt;
            }
            bodyLeft_ = packet_.BodyLength();
            packet_.ReserveBody(bodyLeft_);
        }
        ++piece_;
        filled_ = 0;
    }
}

}  // namespace farweave
