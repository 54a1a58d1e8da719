#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/SentTally.h"
#include "transport/Packet.h"

namespace farweave {

// One accepted TCP connection of the simulator: a non-blocking socket, the bytes received and
// not yet taken as packets, and a queue of packets to send. Used by the event loop only.
class ServerConnection {
  public:
    using Clock = std::chrono::steady_clock;
    using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    enum class Role { kAwaitingGreeting, kMain, kNotification };
    enum class FrameStatus { kIncomplete, kReady, kBadMagic, kOversized };
    enum class FlushStatus { kDone, kPending, kFailed };

    ServerConnection(std::uint64_t id, int fd, std::u16string peerAddress, Clock::time_point now);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    std::uint64_t Id() const { return id_; }
    int Fd() const { return fd_; }
    const std::u16string& PeerAddress() const { return peerAddress_; }

    // Reads what the socket holds, up to a budget per call. False when the peer has closed its
    // end or the socket failed; the bytes that came before remain to be taken.
    bool ReadAvailable(Clock::time_point now);
    bool TakeGreeting(std::int32_t& greeting);
    // Takes the next whole packet. The header is judged as soon as it is complete, so a bad
    // magic or a body length above kMaxBodyLength is refused before any body is awaited.
    FrameStatus TakeFrame(Packet& packet, std::vector<std::uint8_t>* copy);
    bool HasPartialInput() const { return inputStart_ < input_.size(); }
    void DiscardInput();
    // True when a greeting or packet has been left half sent for longer than timeout.
    bool Stalled(Clock::time_point now, std::chrono::milliseconds timeout) const;

    // Queues a packet. Droppable packets (debug messages) beyond droppableLimit queued bytes
    // push out the oldest droppable packets not yet begun; returns how many were dropped. A
    // numbered message (number above 0) is tallied in Sent once it has gone whole.
    std::size_t Enqueue(SharedBytes bytes, bool droppable, Clock::time_point due,
                        std::size_t droppableLimit, std::uint64_t number = 0,
                        std::uint32_t level = 0);
    void DropQueuedDroppable();
    FlushStatus Flush(Clock::time_point now);
    bool HasOutput() const { return !queue_.empty(); }
    std::optional<Clock::time_point> NextDue() const;
    std::size_t QueuedFixedBytes() const { return fixedBytes_; }
    std::size_t QueuedDroppableBytes() const { return droppableBytes_; }
    std::uint64_t DroppedCount() const { return dropped_; }
    std::uint64_t SentDroppableCount() const { return sentDroppable_; }
    const SentTally& Sent() const { return sent_; }

    Role role = Role::kAwaitingGreeting;
    std::string localAddress;  // the simulator's end
    std::int32_t session = 0;
    bool hung = false;        // nothing is ever answered on it
    bool readPaused = false;  // replies wait to be taken by the peer
    bool peerClosed = false;
    bool closeAfterFlush = false;
    bool waitForNotifications = false;
    Clock::time_point closeDeadline{};
    std::uint32_t registeredEvents = 0;

  private:
    struct OutFrame {
        SharedBytes bytes;
        std::size_t sent = 0;
        bool droppable = false;
        Clock::time_point due;
        std::uint64_t number = 0;
        std::uint32_t level = 0;
    };

    std::uint64_t id_;
    int fd_;
    std::u16string peerAddress_;
    std::vector<std::uint8_t> input_;
    std::size_t inputStart_ = 0;
    Clock::time_point openedAt_;
    Clock::time_point partialSince_;
    std::deque<OutFrame> queue_;
    std::size_t fixedBytes_ = 0;
    std::size_t droppableBytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t sentDroppable_ = 0;
    SentTally sent_;
};

}  // namespace farweave
