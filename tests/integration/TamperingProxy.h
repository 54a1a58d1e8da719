#pragma once

#include <functional>
#include <mutex>

#include "LoopbackProxy.h"

namespace farweave::test {

// A loopback proxy between the monitor and the broker simulator that passes every byte through
// but lets a test rewrite the packets the broker sends: the simulator answers truthfully, and
// the test turns one answer hostile. Requests go through untouched; each reply is handed over
// with the request it answers.
class TamperingProxy : public LoopbackProxy {
  public:
    // May change the packet in place, whole or in part, or replace it with any bytes.
    using Tamper = std::function<void(Role role, const Bytes& request, Bytes& packet)>;

    explicit TamperingProxy(std::uint16_t brokerPort) : LoopbackProxy(brokerPort) { Begin(); }
    ~TamperingProxy() override { End(); }

    void SetTamper(Tamper tamper) {
        std::lock_guard<std::mutex> lock(mutex_);
        tamper_ = std::move(tamper);
    }

  private:
    bool ToMonitor(Link& link, Role role, const Bytes& request, Bytes& packet) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tamper_) {
                tamper_(role, request, packet);
            }
        }
        return SendAll(link.client, packet.data(), packet.size());
    }

    std::mutex mutex_;
    Tamper tamper_;
};

}  // namespace farweave::test
