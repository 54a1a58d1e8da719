#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/PacketHeader.h"

namespace farweave::test {

// The common part of the loopback proxies between the monitor and the broker simulator: it
// accepts the monitor's connections, opens one to the broker for each, tells the main
// connection from the notification connections by the greeting, and hands every whole packet
// the broker sends, with the request it answers, to the proxy's own rule. Requests go to the
// broker as they come unless the rule holds them back.
class LoopbackProxy {
  public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Role { Welcome, Reply, Notification };

    virtual ~LoopbackProxy() { End(); }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    std::uint16_t Port() const { return port_; }

    static std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
        return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
               std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    }
    static void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    static std::uint16_t MessageType(const Bytes& packet) {
        return static_cast<std::uint16_t>(packet[PacketHeader::kMessageTypeOffset] |
                                          packet[PacketHeader::kMessageTypeOffset + 1] << 8);
    }
    static std::uint16_t SubType(const Bytes& packet) {
        return static_cast<std::uint16_t>(packet[PacketHeader::kSubTypeOffset] |
                                          packet[PacketHeader::kSubTypeOffset + 1] << 8);
    }
    // After a change of the body's size, the header states the new size.
    static void FixBodyLength(Bytes& packet) {
        PutLe32(packet, PacketHeader::kBodyLengthOffset,
                static_cast<std::uint32_t>(packet.size() - PacketHeader::kSize));
    }

  protected:
    // One monitor connection and its broker connection, as a rule sees them.
    struct Link {
        int client = -1;
        int broker = -1;
        bool main = false;
        // Nothing more goes either way, and nothing closes: what a peer that vanished without a
        // word looks like from each end.
        bool silent = false;
    };

    explicit LoopbackProxy(std::uint16_t brokerPort) : brokerPort_(brokerPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(listener_, 16) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }

    // The threads call the rules below, so the proxy that has them starts and ends them: in
    // its constructor once its members exist, in its destructor before they go.
    void Begin() {
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    void End() {
        stop_ = true;
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        for (std::thread& pipe : pipes_) {
            pipe.join();
        }
        pipes_.clear();
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }
    bool Stopping() const { return stop_; }

    // Sleeps, but no longer than the proxy lives.
    void Pause(std::chrono::milliseconds time) const {
        auto end = std::chrono::steady_clock::now() + time;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                std::chrono::milliseconds(5), std::chrono::ceil<std::chrono::milliseconds>(
                                                  end - std::chrono::steady_clock::now())));
        }
    }

    // A whole packet from the broker: send what the rule wants to the monitor. False ends the
    // link (both sockets close, unless the rule already closed them).
    virtual bool ToMonitor(Link& link, Role role, const Bytes& request, Bytes& packet) = 0;
    // Bytes from the monitor on their way to the broker; false ends the link.
    virtual bool ToBroker(Link& link, const std::uint8_t* data, std::size_t size) {
        return SendAll(link.broker, data, size);
    }

    static bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    // Takes whole packets off the front of a buffer.
    static bool TakePacket(Bytes& buffer, Bytes& packet) {
        if (buffer.size() < PacketHeader::kSize) {
            return false;
        }
        std::size_t total = PacketHeader::kSize + Le32(buffer, PacketHeader::kBodyLengthOffset);
        if (buffer.size() < total) {
            return false;
        }
        packet.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
        return true;
    }

    void AcceptLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(brokerPort_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(broker);
                ::close(client);
                continue;
            }
            // Small packets go at once both ways, as between the monitor and the broker.
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(broker, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            pipes_.emplace_back([this, client, broker] { Pipe(client, broker); });
        }
    }

    void Pipe(int client, int broker) {
        Link link{client, broker, false};
        Bytes fromClient;
        Bytes fromBroker;
        std::deque<Bytes> unanswered;
        bool greeted = false;
        bool welcomed = false;
        std::uint8_t chunk[65536];
        while (!stop_) {
            pollfd p[2] = {{link.client, POLLIN, 0}, {link.broker, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) {
                continue;
            }
            if (p[0].revents != 0) {
                ssize_t n = ::recv(link.client, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                fromClient.insert(fromClient.end(), chunk, chunk + n);
                if (!greeted && fromClient.size() >= 4) {
                    greeted = true;
                    link.main = Le32(fromClient, 0) == 0xFFFFFFFFu;
                    fromClient.erase(fromClient.begin(), fromClient.begin() + 4);
                }
                if (link.silent) {
                    fromClient.clear();
                    continue;
                }
                Bytes request;
                while (greeted && TakePacket(fromClient, request)) {
                    unanswered.push_back(std::move(request));
                }
                if (!ToBroker(link, chunk, static_cast<std::size_t>(n))) {
                    break;
                }
            }
            if (p[1].revents != 0) {
                ssize_t n = ::recv(link.broker, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                fromBroker.insert(fromBroker.end(), chunk, chunk + n);
                Bytes packet;
                bool sent = true;
                while (sent && !link.silent && TakePacket(fromBroker, packet)) {
                    Role role = Role::Notification;
                    Bytes request;
                    if (link.main && !welcomed) {
                        role = Role::Welcome;
                        welcomed = true;
                    } else if (link.main) {
                        role = Role::Reply;
                        if (!unanswered.empty()) {
                            request = std::move(unanswered.front());
                            unanswered.pop_front();
                        }
                    }
                    sent = ToMonitor(link, role, request, packet);
                }
                if (link.silent) {
                    fromBroker.clear();
                }
                if (!sent) {
                    break;
                }
            }
        }
        if (link.client >= 0) {
            ::close(link.client);
        }
        if (link.broker >= 0) {
            ::close(link.broker);
        }
    }

    std::uint16_t brokerPort_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::list<std::thread> pipes_;  // only the acceptor adds, and only End joins
};

}  // namespace farweave::test
