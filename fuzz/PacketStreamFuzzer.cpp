// The receive path: the bytes a broker sends after the greeting, read packet by packet until the
// stream fails, each body then read through the field codecs.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "MemoryConnection.h"
#include "pages/PeriodicProcessPage.h"
#include "transport/FieldCodecs.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

using namespace farweave;

namespace {

void CheckReceived(Packet& packet) {
    FUZZ_CHECK(packet.HasValidMagic());
    FUZZ_CHECK(packet.IsLoading() && packet.Position() == 0);
    FUZZ_CHECK(packet.BodyLength() <= kMaxBodyLength);
    FUZZ_CHECK(packet.Body().Length() == packet.BodyLength());
    FUZZ_CHECK(packet.AtEnd() == (packet.BodyLength() == 0));
}

// Every byte of the body comes back once, in order, whatever the size of the reads.
void ReadAllBytes(Packet& packet) {
    std::uint8_t chunk[4099];
    std::uint32_t total = 0;
    std::uint32_t ask = 1;
    while (std::uint32_t got = packet.Read(chunk, ask)) {
        total += got;
        ask = ask * 3 % sizeof chunk + 1;
    }
    FUZZ_CHECK(total == packet.BodyLength());
    FUZZ_CHECK(packet.AtEnd() && packet.Position() == packet.BodyLength());
    FUZZ_CHECK(packet.Read(chunk, 1) == 0);
}

// The same body as a string list and as time fields: every codec must stop at the end.
void ReadFields(Packet& packet) {
    packet.BeginRead();
    while (!packet.AtEnd()) {
        std::uint32_t before = packet.Position();
        WideString text = ReadString(packet);
        FUZZ_CHECK(packet.Position() > before);
        FUZZ_CHECK(text.Length() <= packet.BodyLength());
    }
    packet.BeginRead();
    while (!packet.AtEnd()) {
        DateTime time = DateTime::FromDayCount(0.0);
        ReadFromPacket(packet, time);
        time.FormatDateTime(true);
        TimeInterval interval;
        ReadFromPacket(packet, interval);
        PeriodicProcessPage::EvaluationTimeText(interval);
        ReadInt16(packet);
        ReadInt32(packet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MemoryConnection connection(data, size);
    // Reused for every receive, as the event thread reuses its packet.
    Packet packet;
    std::uint64_t framed = 0;
    while (connection.ReceivePacket(packet)) {
        CheckReceived(packet);
        framed += packet.TotalLength();
        FUZZ_CHECK(framed == connection.Delivered());
        ReadAllBytes(packet);
        ReadFields(packet);
    }
    FUZZ_CHECK(connection.Delivered() <= size);
    return 0;
}
