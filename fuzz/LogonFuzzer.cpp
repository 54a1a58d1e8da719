// The logon reply on the main connection: after the greeting, packets are received until one of
// the logon kinds arrives, and a welcome's body is read as the broker's version text and set
// against the monitor's own in the version box text. The engine's own LogOn is private; this
// takes the same steps with the same transport, codecs and texts.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "MemoryConnection.h"
#include "app/ProductTexts.h"
#include "transport/FieldCodecs.h"
#include "values/TextFormat.h"

using namespace farweave;

namespace {

enum : std::uint16_t { kThreadFailed = 11, kWelcome = 15, kDenied = 29 };
enum : unsigned {
    kLogonDenied = 1227,
    kThreadRefused = 1228,
    kVersionDiffers = 1249,
    kNoVersionMatching = 1250,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MemoryConnection connection(data, size);
    FUZZ_CHECK(connection.SendInt32Raw(-1));
    Packet reply;
    bool received = false;
    for (;;) {
        received = connection.ReceivePacket(reply);
        if (!received) {
            break;
        }
        std::uint16_t type = reply.MessageType();
        if (type == kWelcome || type == kDenied || type == kThreadFailed) {
            break;
        }
    }
    if (!received) {
        return 0;
    }
    WideString text;
    bool accepted = false;
    switch (reply.MessageType()) {
        case kDenied:
            text = LoadProductString(kLogonDenied);
            break;
        case kThreadFailed:
            text = FormatText(LoadProductString(kThreadRefused), connection.HostName());
            break;
        default:
            if (reply.BodyLength() > 0) {
                reply.BeginRead();
                WideString brokerVersion = ReadString(reply);
                WideString ownVersion = GetProductVersion();
                accepted = !brokerVersion.Differs(ownVersion);
                if (!accepted) {
                    text =
                        FormatText(LoadProductString(kVersionDiffers), ownVersion, brokerVersion);
                }
            } else {
                text = FormatText(LoadProductString(kNoVersionMatching), WideString(u"broker"));
            }
            break;
    }
    // Whatever the broker sent, a box that shows has a text; only a matching version has none.
    FUZZ_CHECK(!text.IsEmpty() || accepted);
    text.ToNarrow();
    return 0;
}
