#pragma once

#include <cstddef>

#include "FuzzCheck.h"
#include "PacketSequence.h"
#include "pages/RequestChannel.h"

namespace farweave::fuzz {

// The main connection as a page sees it, answering each request with the next packet of the
// fuzz input; once the input is used up every receive fails, as after the broker went away.
class ScriptedChannel : public RequestChannel {
  public:
    explicit ScriptedChannel(PacketSequence& replies) : replies_(replies) {}

    bool IsConnected() override { return connected_; }
    bool SendPacket(Packet& packet) override {
        FUZZ_CHECK(packet.IsStoring() && packet.HasValidMagic());
        FUZZ_CHECK(packet.Body().Length() == packet.BodyLength());
        ++requests_;
        return connected_;
    }
    bool ReceivePacket(Packet& packet) override { return connected_ && replies_.Next(packet); }
    bool Close() override {
        connected_ = false;
        return true;
    }

    std::size_t Requests() const { return requests_; }

  private:
    PacketSequence& replies_;
    bool connected_ = true;
    std::size_t requests_ = 0;
};

}  // namespace farweave::fuzz
