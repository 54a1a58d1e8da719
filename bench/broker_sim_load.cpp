// Load on the broker simulator: 10,000 clients, periodic and asynchronous processes, and a
// stream of 10,000 debug messages a second to several monitors at once, on real sockets.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/BrokerSimulator.h"
#include "transport/FieldCodecs.h"

namespace farweave {
namespace {

// Opens a TCP connection to the given port on loopback and returns its descriptor, or -1 if
// connect fails. TCP_NODELAY is set so small request packets go out without waiting to be batched.
int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// recv may return fewer bytes than asked, so it loops until n bytes arrive. It returns false on an
// error or on the peer closing (0).
bool ReadExact(int fd, std::uint8_t* at, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, at, n, 0);
        if (r <= 0)
            return false;
        at += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE.
bool SendAll(int fd, const void* data, std::size_t n) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::send(fd, at, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        at += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The packet is sent piece by piece, with each piece clipped to what remains of TotalLength. For
// example, a total of 70 bytes in 64-byte pieces sends 64 bytes and then 6.
bool SendPacket(int fd, Packet& packet) {
    std::uint64_t remaining = packet.TotalLength();
    for (std::uint32_t i = 0; remaining > 0; ++i) {
        auto piece = packet.Piece(i);
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece.second, remaining));
        if (!SendAll(fd, piece.first, n))
            return false;
        remaining -= n;
    }
    return true;
}

// Reads one packet; returns its messageType and fills body, or -1.
int ReceivePacket(int fd, std::vector<std::uint8_t>& body, std::int32_t* clientId = nullptr) {
    // The header is 20 bytes: the client id at offset 4, the body length at 8 (copied in host byte
    // order), and the message type as a little-endian 16-bit value at 12.
    std::uint8_t header[20];
    if (!ReadExact(fd, header, 20))
        return -1;
    std::uint32_t length = 0;
    std::memcpy(&length, header + 8, 4);
    // An oversized length is rejected before resize, so a bad header cannot cause a huge
    // allocation.
    if (length > kMaxBodyLength)
        return -1;
    body.resize(length);
    if (length > 0 && !ReadExact(fd, body.data(), length))
        return -1;
    if (clientId != nullptr)
        std::memcpy(clientId, header + 4, 4);
    return header[12] | (header[13] << 8);
}

// A monitor: a main connection and a notification connection read by a thread of its own.
struct Monitor {
    int main = -1;
    int notifications = -1;
    std::int32_t clientId = 0;
    // Atomic because the reader thread increments it while the benchmark thread loads it.
    std::atomic<std::uint64_t> received{0};
    std::thread reader;

    // The main connection sends -1 and expects a type-15 reply carrying the client id. The second
    // connection then sends that id as its greeting, pairing it with the session. On failure the
    // descriptors stay set, so the destructor closes them.
    bool Open(std::uint16_t port) {
        main = ConnectTo(port);
        const std::int32_t greeting = -1;
        std::vector<std::uint8_t> body;
        if (main < 0 || !SendAll(main, &greeting, 4) ||
            ReceivePacket(main, body, &clientId) != 15) {
            return false;
        }
        notifications = ConnectTo(port);
        if (notifications < 0 || !SendAll(notifications, &clientId, 4))
            return false;
        reader = std::thread([this] {
            std::vector<std::uint8_t> message;
            // Counts type-44 packets. Any other type, an error or a shutdown ends the thread.
            while (ReceivePacket(notifications, message) == 44) {
                received.fetch_add(1, std::memory_order_relaxed);
            }
        });
        return true;
    }

    // shutdown wakes the reader from recv so that join returns. The descriptor is closed only
    // after join, so the thread never reads from a closed descriptor.
    ~Monitor() {
        if (notifications >= 0)
            ::shutdown(notifications, SHUT_RDWR);
        if (reader.joinable())
            reader.join();
        if (notifications >= 0)
            ::close(notifications);
        if (main >= 0)
            ::close(main);
    }
};

// Sums user and system time of the whole process, including the simulator's threads. For example,
// 1 s 500,000 µs of user time plus 0 s 250,000 µs of system time gives 1.75.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Load {
    std::unique_ptr<BrokerSimulator> simulator;
    std::vector<std::unique_ptr<Monitor>> monitors;

    // Returns false at the first failure and leaves cleanup of whatever was started to the
    // destructor.
    bool Start(int monitorCount, double rate) {
        BrokerOptions options;
        options.port = 0;
        options.world.clientCount = 10000;
        options.world.periodicCount = 10000;
        options.world.asyncCount = 10000;
        options.world.debugRate = rate;
        simulator = std::make_unique<BrokerSimulator>(options);
        if (!simulator->Start())
            return false;
        for (int i = 0; i < monitorCount; ++i) {
            monitors.push_back(std::make_unique<Monitor>());
            if (!monitors.back()->Open(simulator->Port()))
                return false;
        }
        // Waits up to 10 s until the notification connections across all sessions add up to
        // monitorCount, so measuring starts only after every stream is attached.
        return simulator->WaitFor(
            [&](const SimulatorStatus& s) {
                std::size_t attached = 0;
                for (const auto& session : s.sessions)
                    attached += session.notificationConnections;
                return attached == static_cast<std::size_t>(monitorCount);
            },
            std::chrono::seconds(10));
    }

    ~Load() {
        // Monitors go first so their threads are joined before the simulator stops.
        monitors.clear();
        if (simulator)
            simulator->Stop();
    }
};

// Each iteration is one second of wall time; the counters say how much of the stream each
// monitor received and how much was dropped for falling behind.
void BM_DebugStream(benchmark::State& state) {
    const int monitorCount = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    Load load;
    if (!load.Start(monitorCount, rate)) {
        state.SkipWithError("could not start");
        return;
    }
    // The received counts are snapshotted after the warm-up, so rates cover only the timed
    // seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up
    std::vector<std::uint64_t> start(load.monitors.size());
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = load.monitors[i]->received.load();
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // Starts high so the first monitor's rate sets the minimum. Each rate divides by the total
    // wall time of all iterations.
    double minRate = 1e18;
    double total = 0;
    for (std::size_t i = 0; i < start.size(); ++i) {
        const double got = static_cast<double>(load.monitors[i]->received.load() - start[i]) / wall;
        minRate = std::min(minRate, got);
        total += got;
    }
    const SimulatorStatus status = load.simulator->Status();
    state.counters["msgs_per_s_per_monitor_min"] = minRate;
    state.counters["msgs_per_s_all_monitors"] = total;
    state.counters["dropped"] = static_cast<double>(status.debugMessagesDropped);
    state.counters["skipped"] = static_cast<double>(status.debugMessagesSkipped);
    // Can exceed 100 because the process time spans several threads.
    state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpuStart) / wall;
}
BENCHMARK(BM_DebugStream)
    ->Args({1, 10000})
    ->Args({4, 10000})
    ->Args({8, 10000})
    ->Args({4, 100000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A client list of 10,001 records, asked for while the stream runs to four other monitors.
void BM_ClientListUnderStream(benchmark::State& state) {
    Load load;
    if (!load.Start(4, 10000.0)) {
        state.SkipWithError("could not start");
        return;
    }
    Monitor asking;
    asking.Open(load.simulator->Port());
    std::vector<std::uint8_t> body;
    for (auto _ : state) {
        // One type-3 request per iteration, with 1 and the asking client's id as body; the reply
        // must also be type 3.
        Packet request(3, 0);
        request.SetClientId(asking.clientId);
        WriteInt32(request, 1);
        WriteInt32(request, asking.clientId);
        if (!SendPacket(asking.main, request) || ReceivePacket(asking.main, body) != 3) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // The size of the last reply received.
    state.counters["reply_bytes"] = static_cast<double>(body.size());
    state.counters["dropped"] = static_cast<double>(load.simulator->Status().debugMessagesDropped);
}
BENCHMARK(BM_ClientListUnderStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one refresh of the periodic page costs a monitor: the list, then one information
// request per process, 10,000 of them, while the stream runs to four other monitors.
void BM_PeriodicRefreshUnderStream(benchmark::State& state) {
    Load load;
    if (!load.Start(4, 10000.0)) {
        state.SkipWithError("could not start");
        return;
    }
    Monitor asking;
    asking.Open(load.simulator->Port());
    std::vector<std::uint8_t> body;
    std::vector<WideString> paths;
    {
        // The list request (7, 99). Its reply body is copied into a Packet so ReadString can parse
        // the comma-separated paths.
        Packet request(7, 99);
        WriteInt32(request, 1);
        WriteInt32(request, asking.clientId);
        SendPacket(asking.main, request);
        Packet reply;
        ReceivePacket(asking.main, body);
        reply.Write(body.data(), static_cast<std::uint32_t>(body.size()));
        reply.BeginRead();
        WideString list = ReadString(reply);
        WideString path;
        WideString rest;
        // Each piece before a comma becomes one path.
        while (list.SplitAtFirst(u',', path, rest)) {
            paths.push_back(path);
            list = rest;
        }
    }
    std::uint64_t requests = 0;
    for (auto _ : state) {
        for (const WideString& path : paths) {
            // One information request per path; any reply type other than 7 ends the benchmark
            // with an error.
            Packet request(7, 89);
            WriteInt32(request, 1);
            WriteString(request, path);
            if (!SendPacket(asking.main, request) || ReceivePacket(asking.main, body) != 7) {
                state.SkipWithError("exchange failed");
                return;
            }
            ++requests;
        }
    }
    // kIsRate divides the request count of all iterations by the elapsed time.
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(load.simulator->Status().debugMessagesDropped);
}
BENCHMARK(BM_PeriodicRefreshUnderStream)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace farweave
