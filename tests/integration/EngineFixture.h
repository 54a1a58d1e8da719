#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineProbe.h"
#include "LoopbackProxy.h"
#include "RecordingHost.h"
#include "app/MemorySettingsBackend.h"

namespace farweave::test {

// The real engine against the simulator over loopback, straight or through one of our proxies.
// "before_" is what the pages showed after start-up.
class EngineFixture : public ::testing::Test {
  protected:
    // Far beyond every time limit in play: an exchange that takes longer hangs.
    static constexpr std::chrono::seconds kHangBound{10};

    // The same world every time it starts (with the manual clock), so a restarted broker has
    // the same clients and processes as the one that died.
    void StartBroker(FaultSettings faults = {}, bool wallClock = false) {
        BrokerOptions options;
        options.port = brokerPort_;
        options.manualClock = !wallClock;
        options.world.clientCount = 8;
        options.world.periodicCount = 4;
        options.world.asyncCount = 5;
        options.world.debugRate = 0;
        options.faults = faults;
        if (shapeBroker_) {
            shapeBroker_(options);
        }
        broker_ = std::make_unique<BrokerSimulator>(options);
        ASSERT_TRUE(broker_->Start()) << broker_->LastError();
        brokerPort_ = broker_->Port();
        if (!wallClock) {
            broker_->AdvanceWorld(std::chrono::minutes(3));
        }
    }

    // Between the monitor and the broker from now on.
    template <typename Proxy>
    Proxy& AddProxy() {
        auto proxy = std::make_unique<Proxy>(brokerPort_);
        Proxy& added = *proxy;
        proxy_ = std::move(proxy);
        return added;
    }

    void StartEngine(std::chrono::milliseconds replyLimit) {
        MonitorEngine::Options options;
        options.commandLineServer = WideString(u"127.0.0.1");
        options.commandLinePort = proxy_ ? proxy_->Port() : brokerPort_;
        ASSERT_NE(options.commandLinePort, 0);
        options.replyTimeout = replyLimit;
        options.pipelineDepth = pipelineDepth_;
        engine_ = std::make_unique<MonitorEngine>(host_, std::make_unique<MemorySettingsBackend>(),
                                                  options);
        engine_->Start();
        ASSERT_TRUE(
            Eventually([&] { return engine_->RefreshCycles() > 0 && !engine_->IsRetrieving(); },
                       std::chrono::seconds(30)));
        ASSERT_TRUE(engine_->IsConnected());
        before_ = TakeRows();
        ASSERT_FALSE(before_.clients.empty());
        ASSERT_FALSE(before_.periodic.empty());
        ASSERT_FALSE(before_.async.empty());
    }

    void TearDown() override {
        host_.BeginShutdown();
        if (engine_) {
            auto begin = std::chrono::steady_clock::now();
            engine_->Shutdown();
            EXPECT_LT(std::chrono::steady_clock::now() - begin, kHangBound) << "shutdown hangs";
            engine_.reset();
        }
        proxy_.reset();
        if (broker_) {
            broker_->Stop();
        }
    }

    // One refresh cycle, which must end within the bound.
    // The test's own whole cycle. A cycle the engine started by itself (the check that follows
    // the end of a notification connection) may hold the connection: this one comes after it.
    void Refresh(std::chrono::milliseconds bound) {
        auto begin = std::chrono::steady_clock::now();
        while (!engine_->TryRefresh() && std::chrono::steady_clock::now() - begin < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - begin, bound) << "the refresh took too long";
    }

    bool WaitForNotifications() {
        return test::WaitForNotifications(*broker_, engine_->ClientId());
    }
    // The rows as the UI thread sees them: the engine's threads apply rows under the host's UI
    // lock, whenever a cycle of theirs runs.
    Snapshot TakeRows() {
        std::lock_guard<std::mutex> ui(host_.UiMutex());
        return Take(*engine_);
    }
    std::vector<std::string> DebugTexts() {
        std::lock_guard<std::mutex> ui(host_.UiMutex());
        return test::DebugTexts(*engine_);
    }

    // Set before StartBroker / StartEngine to change the world or the window.
    std::function<void(BrokerOptions&)> shapeBroker_;
    std::optional<std::size_t> pipelineDepth_;

    RecordingHost host_;
    std::uint16_t brokerPort_ = 0;
    std::unique_ptr<BrokerSimulator> broker_;
    std::unique_ptr<LoopbackProxy> proxy_;
    std::unique_ptr<MonitorEngine> engine_;
    Snapshot before_;
};

}  // namespace farweave::test
