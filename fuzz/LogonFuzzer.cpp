// The logon reply on the main connection: the engine's own logon exchange runs over the bytes a
// broker sends after the greeting. Packets are received until one of the logon kinds arrives; a
// welcome's body is read as the broker's version text and set against the monitor's own.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "MemoryConnection.h"
#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "session/LogonExchange.h"
#include "values/TextFormat.h"

using namespace farweave;

namespace {

const WideString& ServerName() {
    static const WideString name(u"broker.example");
    return name;
}

// A box text is the string table's, filled with what the broker sent and nothing else.
bool IsVersionBox(const LogonExchange::Result& result) {
    if (result.brokerVersion.IsEmpty() &&
        result.text == FormatText(LoadProductString(StringId::NoVersionMatching), ServerName())) {
        return true;
    }
    return result.text == FormatText(LoadProductString(StringId::VersionDiffers),
                                     GetProductVersion(), result.brokerVersion);
}

bool IsRefusalBox(const WideString& text, const WideString& host) {
    return text == LoadProductString(StringId::LogonDenied) ||
           text == FormatText(LoadProductString(StringId::ThreadRefused), host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Reads never wait: the buffer's end is the broker closing, and no reply time limit applies.
    fuzz::MemoryConnection connection(data, size);
    LogonExchange::Result result = LogonExchange::Run(connection, ServerName(), 7250);
    FUZZ_CHECK(connection.Delivered() <= size);
    // The version comes out of the bytes read: never longer than they are.
    FUZZ_CHECK(result.brokerVersion.Length() <= connection.Delivered());
    switch (result.outcome) {
        case LogonExchange::Outcome::Accepted:
            FUZZ_CHECK(result.text.IsEmpty() && result.clientId.has_value());
            FUZZ_CHECK(!result.brokerVersion.Differs(GetProductVersion()));
            FUZZ_CHECK(connection.IsConnected() && !connection.IsBroken());
            break;
        case LogonExchange::Outcome::VersionFailed:
            FUZZ_CHECK(result.clientId.has_value());
            FUZZ_CHECK(IsVersionBox(result));
            FUZZ_CHECK(connection.IsConnected() && !connection.IsBroken());
            break;
        case LogonExchange::Outcome::Error:
            FUZZ_CHECK(!result.clientId.has_value() && result.brokerVersion.IsEmpty());
            // No box when the broker went away: the connection is closed for the next refresh.
            if (result.text.IsEmpty()) {
                FUZZ_CHECK(!connection.IsConnected());
            } else {
                FUZZ_CHECK(IsRefusalBox(result.text, connection.HostName()));
            }
            break;
    }
    result.text.ToNarrow();
    return 0;
}
