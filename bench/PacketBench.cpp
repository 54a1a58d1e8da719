/*
 * Measures writing and reading one large client-list reply of 10,000 records. Clients() formats
 * the per-record strings and times once, and BuildClientList writes a header of three 32-bit
 * values followed by the records into a Packet. BM_BuildClientList times building a fresh packet
 * each iteration. BM_ReadClientList builds a single packet before its loop and times parsing it
 * again on every iteration. The reader must take fields in exactly the order BuildClientList
 * writes them.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "transport/FieldCodecs.h"
#include "transport/Packet.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"
#include "values/WideString.h"

namespace farweave {
namespace {

// The biggest reply the monitor handles: a client list of ten thousand records, each a version
// tag, a 16-bit id, address and user strings, five counters, the time of connection and a type.
constexpr int kRecords = 10000;

struct Client {
    WideString address;
    WideString user;
    DateTime connectedAt = DateTime::FromDaysAndSeconds(0, 0);
};

const std::vector<Client>& Clients() {
    static const std::vector<Client> clients = [] {
        std::vector<Client> out(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            out[i].address.Format(L"10.%d.%d.%d:%d", i / 65536, i / 256 % 256, i % 256,
                                  40000 + i % 20000);
            out[i].user.Format(L"operator%05d", i);
            // The day stays between 1 and 28, so every month gives a valid date. For i = 300 this
            // is month 1, day 21, hour 12, minute 0, second 0 (2100 % 60).
            out[i].connectedAt =
                DateTime::FromFields(2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
        }
        return out;
    }();
    return clients;
}

void BuildClientList(Packet& p) {
    const std::vector<Client>& clients = Clients();
    p.SetTypes(3, 4);
    // The two zeros and then the record count must stay in this order, because BM_ReadClientList
    // skips two values and takes the third as the number of records.
    WriteInt32(p, 0);
    WriteInt32(p, 0);
    WriteInt32(p, kRecords);
    for (int i = 0; i < kRecords; ++i) {
        // Tag 2 makes the reader take both the connection time and the trailing value; a record
        // tagged below 1 would have neither read back.
        FormatTag(p, 2);
        WriteInt16(p, static_cast<std::int16_t>(i));
        WriteString(p, clients[i].address);
        WriteString(p, clients[i].user);
        WriteInt32(p, 1000 + i);
        WriteInt32(p, 2000 + i);
        WriteInt32(p, 64000 + i);
        WriteInt32(p, 128000 + i);
        WriteInt32(p, i % 5);
        WriteToPacket(p, clients[i].connectedAt, 1);
        WriteInt32(p, i % 5);
    }
}

void BM_BuildClientList(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Packet p;
        BuildClientList(p);
        bytes += p.TotalLength();
        // Touches the packet's data so the compiler cannot drop the build as unused work.
        benchmark::DoNotOptimize(p.Piece(1).first);
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildClientList)->Unit(benchmark::kMillisecond);

void BM_ReadClientList(benchmark::State& state) {
    Packet p;
    BuildClientList(p);
    std::int64_t bytes = 0;
    WideString address;
    WideString user;
    DateTime connectedAt = DateTime::FromDaysAndSeconds(0, 0);
    for (auto _ : state) {
        // Called on every pass so each iteration parses the same packet built before the loop.
        p.BeginRead();
        ReadInt32(p);
        ReadInt32(p);
        std::uint32_t n = static_cast<std::uint32_t>(ReadInt32(p));
        std::int64_t sum = 0;
        // The AtEnd check stops the loop if the packet runs out before n records.
        for (std::uint32_t i = 0; i < n && !p.AtEnd(); ++i) {
            std::uint8_t version = FormatTag(p);
            sum += static_cast<std::uint16_t>(ReadInt16(p));
            ReadString(p, address);
            ReadString(p, user);
            for (int k = 0; k < 5; ++k) {
                sum += ReadInt32(p);
            }
            if (version >= 1) {
                ReadFromPacket(p, connectedAt);
            }
            if (version >= 2) {
                sum += ReadInt32(p);
            }
            // Adding the string lengths to sum keeps the two string reads from being optimised
            // away.
            sum += static_cast<std::int64_t>(address.Length() + user.Length());
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(connectedAt.DayCount());
        bytes += p.TotalLength();
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * kRecords);
    // Reports the body size of the one packet once, next to the per-second byte rate.
    state.counters["bodyBytes"] = static_cast<double>(p.BodyLength());
}
BENCHMARK(BM_ReadClientList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farweave
