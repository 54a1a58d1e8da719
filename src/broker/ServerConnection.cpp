/*
 * Buffers one socket's input and output for the event loop. ReadAvailable appends received bytes
 * to input_, and TakeGreeting and then TakeFrame consume them from inputStart_. Each consumption
 * resets partialSince_, which Stalled uses to time a half-received greeting or packet. Enqueue
 * appends frames to queue_ and keeps separate byte totals for droppable and fixed frames. Flush
 * writes due frames with gathered sendmsg calls and tallies each fully written numbered frame in
 * sent_.
 */
#include "broker/ServerConnection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "transport/PacketHeader.h"

namespace farweave {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// One call never reads more than this, so one busy peer cannot starve the others.
constexpr std::size_t kReadBudget = 1024 * 1024;
constexpr int kMaxIovecs = 64;

// Assembles the value byte by byte, so the result depends neither on host byte order nor on
// alignment.
std::uint32_t LittleEndian32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

bool MagicAccepted(const std::uint8_t* at) {
    return std::memcmp(at, "DURO", 4) == 0 || std::memcmp(at, "RUDI", 4) == 0;
}

}  // namespace

ServerConnection::ServerConnection(std::uint64_t id, int fd, std::u16string peerAddress,
                                   Clock::time_point now)
    : id_(id), fd_(fd), peerAddress_(std::move(peerAddress)), openedAt_(now), partialSince_(now) {}

ServerConnection::~ServerConnection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ServerConnection::ReadAvailable(Clock::time_point now) {
    // Consumed bytes are reclaimed before reading. The buffer is emptied when everything was
    // taken, and the taken prefix is erased only once it passes half the buffer, so the shift is
    // not paid on every call.
    if (inputStart_ == input_.size()) {
        input_.clear();
        inputStart_ = 0;
    } else if (inputStart_ > input_.size() / 2) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputStart_));
        inputStart_ = 0;
    }
    // Measured after compaction: if nothing was buffered, the first bytes that arrive now start
    // the partial-input clock that Stalled reads.
    const bool wasEmpty = input_.empty();
    std::size_t total = 0;
    bool open = true;
    while (total < kReadBudget) {
        const std::size_t old = input_.size();
        input_.resize(old + kReadChunk);
        const ssize_t n = ::recv(fd_, input_.data() + old, kReadChunk, MSG_DONTWAIT);
        if (n > 0) {
            input_.resize(old + static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            continue;
        }
        input_.resize(old);
        // Zero means the peer closed its end and EINTR retries. EAGAIN or EWOULDBLOCK ends this
        // read with the connection still open, and any other error reports it closed.
        if (n == 0) {
            open = false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            open = false;
        }
        break;
    }
    if (wasEmpty && !input_.empty()) {
        partialSince_ = now;
    }
    return open;
}

// Reads four bytes as a little-endian signed integer; with fewer than four buffered nothing is
// consumed. Whatever follows starts a fresh partial-input period.
bool ServerConnection::TakeGreeting(std::int32_t& greeting) {
    if (input_.size() - inputStart_ < 4) {
        return false;
    }
    greeting = static_cast<std::int32_t>(LittleEndian32(input_.data() + inputStart_));
    inputStart_ += 4;
    partialSince_ = Clock::now();
    return true;
}

ServerConnection::FrameStatus ServerConnection::TakeFrame(Packet& packet,
                                                          std::vector<std::uint8_t>* copy) {
    const std::size_t available = input_.size() - inputStart_;
    // While the header is short the result is kIncomplete; on kBadMagic or kOversized nothing is
    // consumed and inputStart_ stays on the bad frame.
    if (available < PacketHeader::kSize) {
        return FrameStatus::kIncomplete;
    }
    const std::uint8_t* header = input_.data() + inputStart_;
    if (!MagicAccepted(header + PacketHeader::kMagicOffset)) {
        return FrameStatus::kBadMagic;
    }
    const std::uint32_t bodyLength = LittleEndian32(header + PacketHeader::kBodyLengthOffset);
    if (bodyLength > kMaxBodyLength) {
        return FrameStatus::kOversized;
    }
    const std::size_t total = PacketHeader::kSize + std::size_t{bodyLength};
    if (available < total) {
        return FrameStatus::kIncomplete;
    }
    // The header goes into the packet's first piece, then the body is spread over the following
    // pieces, each taking as much as it holds; a null or empty piece ends the copy early.
    packet.BeginRead();
    auto piece = packet.Piece(0);
    std::memcpy(piece.first, header, PacketHeader::kSize);
    packet.ReserveBody(bodyLength);
    std::size_t offset = PacketHeader::kSize;
    for (std::uint32_t i = 1; offset < total; ++i) {
        piece = packet.Piece(i);
        const std::size_t n = std::min<std::size_t>(piece.second, total - offset);
        if (piece.first == nullptr || n == 0) {
            break;
        }
        std::memcpy(piece.first, header + offset, n);
        offset += n;
    }
    packet.BeginRead();
    if (copy != nullptr) {
        copy->assign(header, header + total);
    }
    // Input is consumed only on kReady, and any bytes after this frame begin a new partial-input
    // period.
    inputStart_ += total;
    partialSince_ = Clock::now();
    return FrameStatus::kReady;
}

void ServerConnection::DiscardInput() {
    input_.clear();
    inputStart_ = 0;
}

// A connection still awaiting its greeting is timed from when it opened, whether or not bytes
// arrived. After that only a partly received frame counts, and never while reading is paused.
bool ServerConnection::Stalled(Clock::time_point now, std::chrono::milliseconds timeout) const {
    if (role == Role::kAwaitingGreeting) {
        return now - openedAt_ > timeout;
    }
    return HasPartialInput() && !readPaused && now - partialSince_ > timeout;
}

std::size_t ServerConnection::Enqueue(SharedBytes bytes, bool droppable, Clock::time_point due,
                                      std::size_t droppableLimit, std::uint64_t number,
                                      std::uint32_t level) {
    const std::size_t size = bytes->size();
    queue_.push_back(OutFrame{std::move(bytes), 0, droppable, due, number, level});
    (droppable ? droppableBytes_ : fixedBytes_) += size;
    std::size_t droppedNow = 0;
    auto it = queue_.begin();
    // Walks from the oldest frame, removing droppable frames not yet begun until the total fits; a
    // frame with sent above 0 is kept since part of it is already on the socket. With limit 100
    // and droppable frames of 40 (half sent) and 40, adding 40 makes 120; the second frame goes,
    // leaving 80. The new frame itself can be removed.
    while (droppableBytes_ > droppableLimit && it != queue_.end()) {
        if (it->droppable && it->sent == 0) {
            droppableBytes_ -= it->bytes->size();
            it = queue_.erase(it);
            ++droppedNow;
        } else {
            ++it;
        }
    }
    dropped_ += droppedNow;
    return droppedNow;
}

void ServerConnection::DropQueuedDroppable() {
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->droppable && it->sent == 0) {
            droppableBytes_ -= it->bytes->size();
            ++dropped_;
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
}

ServerConnection::FlushStatus ServerConnection::Flush(Clock::time_point now) {
    while (!queue_.empty()) {
        iovec vectors[kMaxIovecs];
        int count = 0;
        // Gathers frames in queue order and stops at the first not yet due, so no frame overtakes
        // an earlier one; a partly sent frame contributes only its unsent tail.
        for (auto it = queue_.begin(); it != queue_.end() && count < kMaxIovecs; ++it) {
            if (it->due > now) {
                break;
            }
            vectors[count].iov_base =
                const_cast<std::uint8_t*>(it->bytes->data() + it->sent);  // sendmsg takes no const
            vectors[count].iov_len = it->bytes->size() - it->sent;
            ++count;
        }
        if (count == 0) {
            return FlushStatus::kPending;
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL makes a closed peer show up as an error result rather than SIGPIPE.
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? FlushStatus::kPending
                                                           : FlushStatus::kFailed;
        }
        // The written count is charged from the front: whole frames are popped and tallied, and a
        // frame cut short keeps its progress in sent. For example, with frames of 10 and 20 bytes
        // and 15 bytes written, the first is popped and the second is left at sent 5.
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0 && !queue_.empty()) {
            OutFrame& front = queue_.front();
            const std::size_t rest = front.bytes->size() - front.sent;
            if (left < rest) {
                front.sent += left;
                (front.droppable ? droppableBytes_ : fixedBytes_) -= left;
                left = 0;
                break;
            }
            left -= rest;
            (front.droppable ? droppableBytes_ : fixedBytes_) -= rest;
            if (front.droppable) {
                ++sentDroppable_;
            }
            if (front.number != 0) {
                sent_.Add(front.number, front.level);
            }
            queue_.pop_front();
        }
    }
    return FlushStatus::kDone;
}

// The front frame is the one Flush waits on, because gathering stops at the first frame not due.
std::optional<ServerConnection::Clock::time_point> ServerConnection::NextDue() const {
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.front().due;
}

}  // namespace farweave
