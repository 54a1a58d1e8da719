#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/PacketHeader.h"

namespace farweave::test {

// A loopback proxy between the monitor and the broker simulator that passes every byte through
// but lets a test rewrite the packets the broker sends: the simulator answers truthfully, and
// the test turns one answer hostile. Requests go through untouched; each reply is handed over
// with the request it answers.
class TamperingProxy {
  public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Role { Welcome, Reply, Notification };
    // May change the packet in place, whole or in part, or replace it with any bytes.
    using Tamper = std::function<void(Role role, const Bytes& request, Bytes& packet)>;

    explicit TamperingProxy(std::uint16_t brokerPort) : brokerPort_(brokerPort) {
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
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~TamperingProxy() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& pipe : pipes_) {
            pipe.join();
        }
        ::close(listener_);
    }

    TamperingProxy(const TamperingProxy&) = delete;
    TamperingProxy& operator=(const TamperingProxy&) = delete;

    std::uint16_t Port() const { return port_; }

    void SetTamper(Tamper tamper) {
        std::lock_guard<std::mutex> lock(mutex_);
        tamper_ = std::move(tamper);
    }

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

  private:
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
            pipes_.emplace_back([this, client, broker] { Pipe(client, broker); });
        }
    }

    void Pipe(int client, int broker) {
        Bytes fromClient;
        Bytes fromBroker;
        std::deque<Bytes> unanswered;
        bool greeted = false;
        bool main = false;
        bool welcomed = false;
        std::uint8_t chunk[65536];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) {
                continue;
            }
            if (p[0].revents != 0) {
                ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0 || !SendAll(broker, chunk, static_cast<std::size_t>(n))) {
                    break;
                }
                fromClient.insert(fromClient.end(), chunk, chunk + n);
                if (!greeted && fromClient.size() >= 4) {
                    greeted = true;
                    main = Le32(fromClient, 0) == 0xFFFFFFFFu;
                    fromClient.erase(fromClient.begin(), fromClient.begin() + 4);
                }
                Bytes request;
                while (greeted && TakePacket(fromClient, request)) {
                    unanswered.push_back(std::move(request));
                }
            }
            if (p[1].revents != 0) {
                ssize_t n = ::recv(broker, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                fromBroker.insert(fromBroker.end(), chunk, chunk + n);
                Bytes packet;
                bool sent = true;
                while (sent && TakePacket(fromBroker, packet)) {
                    Role role = Role::Notification;
                    Bytes request;
                    if (main && !welcomed) {
                        role = Role::Welcome;
                        welcomed = true;
                    } else if (main) {
                        role = Role::Reply;
                        if (!unanswered.empty()) {
                            request = std::move(unanswered.front());
                            unanswered.pop_front();
                        }
                    }
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        if (tamper_) {
                            tamper_(role, request, packet);
                        }
                    }
                    sent = SendAll(client, packet.data(), packet.size());
                }
                if (!sent) {
                    break;
                }
            }
        }
        ::close(client);
        ::close(broker);
    }

    std::uint16_t brokerPort_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Tamper tamper_;
    std::thread acceptor_;
    std::list<std::thread> pipes_;  // only the acceptor adds, and only the destructor joins
};

}  // namespace farweave::test
