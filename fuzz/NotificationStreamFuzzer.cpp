// The notification connection: the bytes a broker pushes after the greeting, received packet by
// packet as the event thread does and handed to the engine's notification handling, with the UI
// thread's drains in between. The rows kept never pass MaxMessages.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzCheck.h"
#include "MemoryConnection.h"
#include "app/MemorySettingsBackend.h"
#include "session/MonitorEngine.h"
#include "session/ViewHost.h"

using namespace farweave;

namespace {

constexpr std::int32_t kMaxMessages = 4;

class SilentHost : public ViewHost {
  public:
    void SetTitle(const WideString&) override {}
    void SetStatusText(const WideString&) override {}
    BoxAnswer ShowMessageBox(const WideString&, const WideString&, BoxIcon, BoxButtons,
                             bool) override {
        return BoxAnswer::Ok;
    }
    void PostQuit() override {}
    void ShowPageArea(PageArea) override {}
    bool RunOnUi(const std::function<void()>& work) override {
        work();
        return true;
    }
    void DebugMessagesQueued() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SilentHost host;
    auto backend = std::make_unique<MemorySettingsBackend>();
    backend->values.SetNumber(SettingsBackend::KeyPath(SettingsBackend::kMonitorKey), "MaxMessages",
                              kMaxMessages);
    MonitorEngine::Options options;
    options.commandLineServer = WideString(u"127.0.0.1");
    MonitorEngine engine(host, std::move(backend), options);

    fuzz::MemoryConnection connection(data, size);
    FUZZ_CHECK(connection.SendInt32Raw(engine.ClientId()));
    Packet packet;
    std::size_t received = 0;
    while (connection.ReceivePacket(packet)) {
        packet.BeginRead();
        engine.HandleNotification(packet);
        if (++received % 3 == 0) {
            engine.DrainDebugMessages();
            FUZZ_CHECK(engine.Debug().RowCount() <= kMaxMessages);
        }
    }
    engine.DrainDebugMessages();
    FUZZ_CHECK(engine.Debug().RowCount() <= kMaxMessages);
    FUZZ_CHECK(!engine.IsConnected());
    return 0;
}
