#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "transport/BrokerConnection.h"

namespace farweave::fuzz {

// A BrokerConnection whose socket is a byte buffer: the real receive path (ReceiveRaw,
// ReceivePacket) runs over the buffer as if a peer had sent it and then closed. The bytes come in
// uneven pieces, as TCP may deliver them, so the loops that gather a header or a block see short
// reads. What is sent goes nowhere.
class MemoryConnection : public BrokerConnection {
  public:
    MemoryConnection(const std::uint8_t* data, std::size_t size)
        : BrokerConnection(WideString(u"127.0.0.1"), 7250), data_(data), size_(size) {
        // No descriptor: the waits find nothing to poll and let the receive go ahead.
        SetReplyTimeLimit(std::chrono::milliseconds{0});
        SetConnected(true);
    }

    ssize_t SocketReceive(void* buffer, std::size_t length, int /*flags*/) override {
        static constexpr std::size_t kPieces[] = {SIZE_MAX, 1, 5, 4096, 2, 19, 3000, 7};
        std::size_t n = std::min({length, size_ - offset_, kPieces[calls_++ % std::size(kPieces)]});
        if (n > 0) {
            std::memcpy(buffer, data_ + offset_, n);
        }
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t SocketSend(const void* /*buffer*/, std::size_t length, int /*flags*/) override {
        return static_cast<ssize_t>(length);
    }

    std::size_t Delivered() const { return offset_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    std::size_t calls_ = 0;
};

}  // namespace farweave::fuzz
