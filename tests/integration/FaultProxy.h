#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "LoopbackProxy.h"

namespace farweave::test {

// A loopback proxy that spoils the network between the monitor and the broker simulator: it
// delays packets, drips them a byte at a time, stalls after a header, resets or closes a
// connection half-way through a frame, or goes silent on it without closing. A fault is armed
// for the main connection or the notification connections and fires at the first packet it
// matches.
class FaultProxy : public LoopbackProxy {
  public:
    enum class Stream { Main, Notification };
    enum class Kind {
        None,
        Latency,           // each packet waits `delay` (until disarmed)
        Drip,              // the first `bytes` bytes of the packet go one at a time, `delay` apart
        StallAfterHeader,  // the header goes, the body never; the link then goes silent
        ResetMidFrame,     // half the frame, then a reset (SO_LINGER 0) to the monitor
        CloseMidFrame,     // half the frame, then both sides closed in order
        HalfOpen           // nothing more either way, and nothing closes
    };
    // The packet that sets a fault off; none: the first one either way.
    using Match = std::function<bool(Role role, const Bytes& request, const Bytes& packet)>;
    struct Fault {
        Kind kind = Kind::None;
        std::chrono::milliseconds delay{0};
        std::size_t bytes = 0;
        Match when;
    };

    explicit FaultProxy(std::uint16_t brokerPort) : LoopbackProxy(brokerPort) { Begin(); }
    ~FaultProxy() override { End(); }

    // Every fault but latency fires once.
    void Arm(Stream stream, Fault fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_[Index(stream)] = std::move(fault);
    }
    void Disarm(Stream stream) { Arm(stream, {}); }
    int Fired(Stream stream) const { return fired_[Index(stream)]; }

    // Matches the reply to a request of this type and subtype.
    static Match ReplyTo(std::uint16_t messageType, std::uint16_t subType) {
        return [=](Role role, const Bytes& request, const Bytes&) {
            return role == Role::Reply && request.size() >= PacketHeader::kSize &&
                   MessageType(request) == messageType && SubType(request) == subType;
        };
    }
    static Match Only(Role wanted) {
        return [=](Role role, const Bytes&, const Bytes&) { return role == wanted; };
    }

  private:
    static std::size_t Index(Stream stream) { return stream == Stream::Main ? 0 : 1; }

    // Takes the armed fault of the link's stream when it fires now.
    bool Take(const Link& link, Role role, const Bytes& request, const Bytes& packet,
              Fault& fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        Fault& armed = armed_[link.main ? 0 : 1];
        if (armed.kind == Kind::None || (armed.when && !armed.when(role, request, packet))) {
            return false;
        }
        fault = armed;
        if (armed.kind != Kind::Latency) {
            armed = {};
        }
        ++fired_[link.main ? 0 : 1];
        return true;
    }

    // A half-open link with nothing to wait for starts with the next request.
    bool ToBroker(Link& link, const std::uint8_t* data, std::size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Fault& armed = armed_[link.main ? 0 : 1];
            if (armed.kind == Kind::HalfOpen && !armed.when) {
                armed = {};
                ++fired_[link.main ? 0 : 1];
                link.silent = true;
                return true;
            }
        }
        return SendAll(link.broker, data, size);
    }

    bool ToMonitor(Link& link, Role role, const Bytes& request, Bytes& packet) override {
        Fault fault;
        if (!Take(link, role, request, packet, fault)) {
            return SendAll(link.client, packet.data(), packet.size());
        }
        // Half-way through the body, or through the header when there is no body.
        const std::size_t half =
            packet.size() > PacketHeader::kSize
                ? PacketHeader::kSize + (packet.size() - PacketHeader::kSize) / 2
                : packet.size() / 2;
        switch (fault.kind) {
            case Kind::Latency:
                Pause(fault.delay);
                return SendAll(link.client, packet.data(), packet.size());
            case Kind::Drip: {
                const std::size_t slow = std::min(fault.bytes, packet.size());
                for (std::size_t i = 0; i < slow; ++i) {
                    if (Stopping() || !SendAll(link.client, &packet[i], 1)) {
                        return false;
                    }
                    Pause(fault.delay);
                }
                return SendAll(link.client, packet.data() + slow, packet.size() - slow);
            }
            case Kind::StallAfterHeader:
                link.silent = true;
                return SendAll(link.client, packet.data(), PacketHeader::kSize);
            case Kind::ResetMidFrame: {
                SendAll(link.client, packet.data(), half);
                linger hard{1, 0};
                ::setsockopt(link.client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(link.client);
                link.client = -1;
                return false;
            }
            case Kind::CloseMidFrame:
                SendAll(link.client, packet.data(), half);
                return false;
            case Kind::HalfOpen:
                link.silent = true;
                return true;
            case Kind::None:
                break;
        }
        return SendAll(link.client, packet.data(), packet.size());
    }

    std::mutex mutex_;
    std::array<Fault, 2> armed_;
    std::array<std::atomic<int>, 2> fired_{};
};

}  // namespace farweave::test
